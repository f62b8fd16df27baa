// libFuzzer entry for the translation table parser: whatever it accepts must survive a
// serialise/parse round trip unchanged.
#include "app/core/KvLangFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const auto table = TKvLangFile::Parse(AData, ASize);
    if (table) {
        const auto again = TKvLangFile::Parse(table->Serialize());
        if (!again || !(*again == *table))
            std::abort();
    }
    return 0;
}

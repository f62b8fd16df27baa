// Linked into the text reader only. The PDF engine's allocator gives every emptied block of a
// few pages back to the system (madvise MADV_DONTNEED) and takes it again for the next page: a
// few hundred round trips a page, each a TLB shoot-down and then a fault per 4 KB page. Measured
// on a 95-page book that is three quarters of the reading time, and two readers running at once
// slow each other down instead of halving it. Here those small blocks are zeroed in place
// instead, which leaves them as the allocator expects them after the call (a private anonymous
// mapping reads back as zeros), at the cost of keeping the engine's peak memory for the life of
// this short process. Any other caller, advice or size gets the system call.
#include <QPdfDocument>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>

namespace {

struct TRange
{
    std::uintptr_t Begin = 0;
    std::uintptr_t End = 0;
};

// Larger blocks may hold pages never touched: zeroing would bring them in.
constexpr std::size_t MaxZeroedBytes = 256 * 1024;

// The executable segment of the library that holds the engine.
TRange EngineCode()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&QPdfDocument::staticMetaObject), &info) ||
        !info.dli_fname)
        return {};
    struct TSearch
    {
        const char* Name;
        TRange Found;
    } search{info.dli_fname, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* AInfo, std::size_t, void* AData) -> int {
            auto* s = static_cast<TSearch*>(AData);
            if (!AInfo->dlpi_name || std::strcmp(AInfo->dlpi_name, s->Name) != 0)
                return 0;
            for (int i = 0; i < AInfo->dlpi_phnum; ++i) {
                const ElfW(Phdr)& h = AInfo->dlpi_phdr[i];
                if (h.p_type == PT_LOAD && (h.p_flags & PF_X)) {
                    const std::uintptr_t begin = AInfo->dlpi_addr + h.p_vaddr;
                    s->Found = {begin, begin + h.p_memsz};
                }
            }
            return 1;
        },
        &search);
    return search.Found;
}

} // namespace

extern "C" int madvise(void* AAddress, std::size_t ALength, int AAdvice)
{
    using TMadvise = int (*)(void*, std::size_t, int);
    static const auto system = reinterpret_cast<TMadvise>(dlsym(RTLD_NEXT, "madvise"));
    static const TRange engine = EngineCode();
    const auto caller = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    if (AAdvice == MADV_DONTNEED && ALength <= MaxZeroedBytes && caller >= engine.Begin &&
        caller < engine.End) {
        std::memset(AAddress, 0, ALength);
        return 0;
    }
    return system ? system(AAddress, ALength, AAdvice) : -1;
}

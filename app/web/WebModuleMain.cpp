// The entry point of the loadable web module; the program looks it up by name.
#include "app/web/WebModuleEntry.h"

extern "C" __attribute__((visibility("default"))) void ekorvina_web_module_register()
{
    RegisterWebModule();
}

#include "RuntimeLibrary.h"

#include <dlfcn.h>

void* OpenRuntimeLibrary(const char* fileName)
{
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void* RuntimeFunction(void* library, const char* name)
{
    return dlsym(library, name);
}

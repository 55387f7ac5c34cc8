#pragma once

// A library opened with dlopen when a run first needs it, so that a run that
// does not need it maps none of it, and the table of the functions called in
// it.
//
// A table lists each function once, by its name in the library's header:
// VORDELAN_LIBRARY_TABLE gives it a slot of that name, of the type of that
// header's declaration, filled by looking up that same name. So no slot can
// hold another function, and a name the header does not declare fails the
// build.
//
//     #define EXAMPLE_FUNCTIONS(X) X(example_open) X(example_close)
//     VORDELAN_LIBRARY_TABLE(ExampleLibrary, EXAMPLE_FUNCTIONS)
//
// A function that only newer versions of the library have goes in a second
// list, of VORDELAN_LIBRARY_TABLE_WITH_OPTIONAL: its slot stays nullptr where
// the library lacks it, and the library still loads.

// The library, or nullptr; dlopen reports a failure through dlerror only,
// never on standard error.
void* OpenRuntimeLibrary(const char* fileName);

// The function of that name in the library, nullptr when it has none.
void* RuntimeFunction(void* library, const char* name);

template <typename Function>
bool FillSlot(void* library, const char* name, Function*& slot)
{
    slot = reinterpret_cast<Function*>(RuntimeFunction(library, name));
    return slot != nullptr;
}

#define VORDELAN_LIBRARY_SLOT(name) decltype(&::name) name = nullptr;
#define VORDELAN_LIBRARY_FILL(name) &&FillSlot(library, #name, name)

#define VORDELAN_LIBRARY_FILL_OPTIONAL(name) FillSlot(library, #name, name);
#define VORDELAN_LIBRARY_NO_FUNCTIONS(X)

#define VORDELAN_LIBRARY_TABLE_WITH_OPTIONAL(Table, FUNCTIONS, OPTIONAL_FUNCTIONS) \
    struct Table {                                                                 \
        FUNCTIONS(VORDELAN_LIBRARY_SLOT)                                           \
        OPTIONAL_FUNCTIONS(VORDELAN_LIBRARY_SLOT)                                  \
        bool Fill(void* library)                                                   \
        {                                                                          \
            OPTIONAL_FUNCTIONS(VORDELAN_LIBRARY_FILL_OPTIONAL)                     \
            return true FUNCTIONS(VORDELAN_LIBRARY_FILL);                          \
        }                                                                          \
    };

#define VORDELAN_LIBRARY_TABLE(Table, FUNCTIONS) \
    VORDELAN_LIBRARY_TABLE_WITH_OPTIONAL(Table, FUNCTIONS, VORDELAN_LIBRARY_NO_FUNCTIONS)

// Opens the library and fills the table; false when the library or one of
// its functions is missing.
template <typename Table>
bool LoadRuntimeLibrary(const char* fileName, Table& table)
{
    void* library = OpenRuntimeLibrary(fileName);
    return library != nullptr && table.Fill(library);
}

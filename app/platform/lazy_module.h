#pragma once

// A part of the program kept in a library of its own (a module) and opened the first time it is
// needed, so that the Qt module behind it, and all that one loads, is mapped only by the starts
// that use it, never before the first window. A module links Qt alone: it reaches the program
// through the interface it answers, whose functions are all virtual, and never carries a second
// copy of anything of ours. CMake builds one with melvora_lazy_module.

// The interface that module `name` answers, opened once for the process; nullptr, with one log
// line saying why, when the module is missing or broken: its part is then unavailable.
void *openLazyModule(const char *name);

template <class Interface>
Interface *lazyModule(const char *name) {
    return static_cast<Interface *>(openLazyModule(name));
}

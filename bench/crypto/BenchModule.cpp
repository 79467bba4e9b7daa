// A small code module for the load-time figures; it exports one function and has no init entry.
extern "C" int TkBenchModuleValue() {
    return 42;
}

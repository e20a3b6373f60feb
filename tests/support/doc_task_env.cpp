// Leak reports the document task tests cannot act on: cairo and fontconfig keep process-wide
// caches that they never free, and the component gateway, which the tests unload and load again
// many times, lets the conversion and utility interfaces go without releasing them when it
// unloads (the component library offers no release for them).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libcairo.so\n"
           "leak:libfontconfig.so\n"
           "leak:VemraConvertComponentCreate\n"
           "leak:VemraUtilComponentCreate\n";
}

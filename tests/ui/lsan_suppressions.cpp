// Fontconfig keeps the configuration that cairo's text drawing makes for the
// life of the process; it is not a leak of ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// Ignores both arguments and returns exit code 0 at once.
int run_minimal_host(int, char**) { return 0; }

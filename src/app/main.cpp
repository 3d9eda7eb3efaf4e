int run_minimal_host(int argc, char** argv);
int main(int argc, char** argv) { return run_minimal_host(argc, argv); }

/*
 * Process entry point: returns whatever exit code run gives.
 */
#include "app/run.h"

int main(int argc, char** argv) { return orvandel::run(argc, argv); }

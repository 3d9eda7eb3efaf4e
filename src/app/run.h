#pragma once

namespace orvandel {

// The whole start-up of the host; returns the process's exit code. The program reads no
// option of its own: the arguments go to the toolkit and, from a later launch, to the
// running copy.
int run(int argc, char** argv);

}  // namespace orvandel

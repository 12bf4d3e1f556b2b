// The bench's command line: tavibench send|receive|loop|plot|demo|help.
#pragma once

int bench_main(int argc, char **argv);

// A shared library with nothing in it: the baseline of the load benchmark.
int ovra_empty_library_marker = 0;

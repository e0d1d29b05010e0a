// Compiles the suites' shared precompiled header once; the test programs reuse it.

// Compiles nothing of its own: its target carries a precompiled header that others reuse.

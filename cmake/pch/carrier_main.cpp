// Compiles nothing of its own: its target carries the test programs' precompiled header, built as
// a program so that its flags are the test programs' own.
int main() { return 0; }

// Linked into a program that writes its memory figures to MEMORY.TXT at exit.
extern "C" const bool dos_memory_report = true;

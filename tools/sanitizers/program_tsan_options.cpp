// Linked into the programs that run threads (zem-speech, zem-input-watch)
// in the ThreadSanitizer build only.
//
// Those programs end with _exit while their worker threads still exist, on
// purpose: no destructor runs under a live thread. A worker that has
// finished by then (the recogniser's decoder after its final result) was
// never joined, which ThreadSanitizer reports as a thread leak at _exit. For
// these programs that is the design, not a leak; data races, lock-order
// inversions and everything else are still reported, and the test
// executables keep the leak check.
extern "C" const char* __tsan_default_options() { return "report_thread_leaks=0"; }

// jemalloc's options for the programs linked with it (orvel_allocator in cmake/Orvel.cmake);
// jemalloc reads this symbol when it starts, before MALLOC_CONF from the environment.
//
// One arena for every thread: the threads' caches still take and give back memory in
// batches, so the walk and the layout workers seldom meet on the arena's lock, and a
// conversion of 2,000 pages on 8 threads peaks about 8 MB lower than with an arena a thread
// (about 73 MB against 81 MB), for about 3% of its time.
//
// The caches hold 8 times the default number of small objects (lg_tcache_nslots_mul: 2^3
// against 2^1): a page makes and frees a thousand or so text runs and their buffers, and
// with the larger caches fewer of them go through the arena's lock. That conversion then
// takes about 6% less time for the same peak.
//
// The pages freed go back to the system from a thread of jemalloc's own, one second after
// they were last used (background_thread, dirty_decay_ms; by default jemalloc keeps them ten
// seconds, and gives them back only while the program allocates). A conversion frees a
// written page's objects while the next pages are made; what is freed is reused, but not
// always for the next page's sizes, so without it the process stays at the most it has held
// and grows whenever a page needs a new stretch: the KOMA-Script guide peaks at 113 MB on
// 8 threads and the dense pages of the real set at 232 MB; with it, 104 MB and 180-210 MB,
// in the same time (before the ceiling on the heap of convert_driver.cpp held the guide
// lower still). jemalloc runs one such thread for the one arena.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf =
    "narenas:1,lg_tcache_nslots_mul:3,background_thread:true,dirty_decay_ms:1000";
}

// Read by jemalloc when the process starts (it declares the variable so). Freed pages go back
// to the system after a second rather than ten: Vantory sits in the background between openings
// of a bar, and keeps what a thousand-item bar once needed only briefly.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "dirty_decay_ms:1000,muzzy_decay_ms:0";
}

/*
 * Supplies the default worker factory, delegating its construction to make_worker_factory without
 * arguments.
 */
#include "download/manager.hpp"
#include "download/worker.hpp"

namespace download {

WorkerFactory default_worker_factory() { return make_worker_factory(); }

}  // namespace download

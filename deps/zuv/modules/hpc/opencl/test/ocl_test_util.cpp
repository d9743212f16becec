/*
 * Creates a session and returns it only if create gives 0; on failure the partly built session is
 * destroyed.
 */
#include "ocl_test_util.h"

namespace zuv {
namespace test {

std::shared_ptr<oclSession> MakeSession(const oclSession::SourceMap& sources, const cl_queue_properties* properties) {
  auto session = std::make_shared<oclSession>();
  if (session->create(sources, properties) != 0) return nullptr;
  return session;
}

}  // namespace test
}  // namespace zuv

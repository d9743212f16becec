// The test X server must not reset between two tests: a reset refuses the
// clients that connect meanwhile and wipes what the server holds, such as
// the root window's properties. One client sets a property and leaves;
// another, connecting later, must still find it.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

Connection Connect() {
  Connection c(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(c.get())) return nullptr;
  return c;
}

xcb_window_t Root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  auto reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

TEST(DisplayHoldTest, ServerKeepsItsStateAfterItsOnlyTestClientLeaves) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
  const std::string value = "held by " + std::to_string(getpid());
  {
    Connection c = Connect();
    ASSERT_TRUE(c) << "could not connect to " << std::getenv("DISPLAY");
    xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, Root(c.get()), Atom(c.get(), "KOR_DISPLAY_HOLD_PROBE"),
                        XCB_ATOM_STRING, 8, value.size(), value.data());
    std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));  // round trip
  }
  // A reset, if one comes, is over well within this.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Connection c = Connect();
  ASSERT_TRUE(c) << "the server refused the next client";
  const xcb_atom_t atom = Atom(c.get(), "KOR_DISPLAY_HOLD_PROBE");
  auto reply = xcb_get_property_reply(
      c.get(), xcb_get_property(c.get(), 1, Root(c.get()), atom, XCB_ATOM_STRING, 0, 64), nullptr);
  ASSERT_NE(reply, nullptr);
  const std::string found(static_cast<const char*>(xcb_get_property_value(reply)),
                          xcb_get_property_value_length(reply));
  std::free(reply);
  EXPECT_EQ(found, value) << "the server reset after its last client left";
}

}  // namespace

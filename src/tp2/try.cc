// ACTION_TRY / PATCH_TRY: the body runs; an error in it is caught, its
// message goes into ERROR_MESSAGE, and the first case that takes the
// message runs (ANY conditions and WHEN guards as in *_MATCH). Without a
// case that takes it and without DEFAULT the error passes on, as it does
// from *_RERAISE in a case. What the body wrote before the error stays:
// it went through the component's transaction like every write, so it is
// backed up, recorded, and removed with the component.
#include "tp2/interpreter.h"

#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"

namespace ulvas::tp2::ir {

void Interpreter::try_block(const Statement& s) {
  // What the unwinding does not put back by itself: the buffer being
  // patched (the patch statements restore it on their way out) and THIS.
  PatchBuffer* buffer = buffer_;
  size_t this_depth = this_stack_.size();
  std::exception_ptr caught;
  std::string message;
  try {
    run(s.bodies[0]);
    return;
  } catch (const Stop&) {
    throw;
  } catch (const Failure& failure) {
    caught = std::current_exception();
    message = failure.message().empty() ? failure.text() : failure.message();
  }
  buffer_ = buffer;
  this_stack_.resize(this_depth);
  // The error was printed where it arose; this says it is handled.
  to_console_and_log("%s\n", message_at(s.place, s.construct + " caught the error: " + message));
  env_.set_text("ERROR_MESSAGE", message);
  handling_.push_back(caught);
  struct Handled {
    std::vector<std::exception_ptr>& handling;
    ~Handled() { handling.pop_back(); }
  } handled{handling_};
  if (!run_case(s, message)) std::rethrow_exception(caught);
}

void Interpreter::reraise(const Statement& s) {
  if (handling_.empty()) {
    fail_at(s.place, s.construct + " outside the cases of an ACTION_TRY or PATCH_TRY");
  }
  std::rethrow_exception(handling_.back());
}

}  // namespace ulvas::tp2::ir

/*
 * Holds the single EmitSettings object that callers of emit_settings() share.
 */
#include "dialogue/emit_settings.h"

namespace ulvas {

EmitSettings& emit_settings() {
  static EmitSettings settings;
  return settings;
}

}  // namespace ulvas

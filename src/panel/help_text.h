#pragma once
// The built-in user manual shown by the help window.
namespace kr {
const char* help_manual_text();
}

#pragma once
// A one-line field that holds at most a number of user-perceived characters: what is typed or
// pasted beyond the limit is cut, and what stood after the cursor stays.

class QLineEdit;

namespace df {

// Keeps `field` within `limit` user-perceived characters from now on.
void limitGraphemes(QLineEdit *field, int limit);

} // namespace df

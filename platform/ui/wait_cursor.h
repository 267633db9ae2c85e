// The wait cursor shown over the application during long operations. Calls nest: the cursor
// returns to normal when every BeginWaitCursor has been matched by an EndWaitCursor.
#pragma once

namespace qx::ui {

// Shows the wait cursor (user-interface thread only).
void BeginWaitCursor();

// Undoes one BeginWaitCursor; an unmatched call does nothing.
void EndWaitCursor();

// How many BeginWaitCursor calls are unmatched.
int WaitCursorDepth();

}  // namespace qx::ui

#pragma once
// The plain-words bar on an assisted terminal view: the view's hooks call
// these (the trigger in its text insertion, Escape in its key path, its
// layout pass). The flow is a child object of the view, made on first use.
// Main thread.

#include <QString>

namespace tarnwick {

class AIInvokeFlow;
class SuggestingTerminalView;

// True when the insertion opened the bar (it must not reach the shell).
bool aiInvokeInterceptsInsert(SuggestingTerminalView& view, const QString& text);
// Escape while the bar shows, the view has focus and nothing composes.
bool aiInvokeHandlesEscape(SuggestingTerminalView& view);
void aiInvokeLayout(SuggestingTerminalView& view);
// The view's flow, made when `create` and not there yet.
AIInvokeFlow* aiInvokeFlow(SuggestingTerminalView& view, bool create);

}  // namespace tarnwick

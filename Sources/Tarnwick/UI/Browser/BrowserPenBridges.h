#pragma once
// The pen bridges between a browser tab's page and its pane: every frame
// of the page gets, in the application's script world, the pointer-cursor
// script and the scrollbar overlay; the top frame also reports its scroll
// offsets and holds the page's channel, which carries "twPenScroll" (the
// offsets to the pane) and "twPenCursor" (the pane's cursor kind for a page
// that starts; a child frame asks its parent). A message finds its pane
// through the web view's parents; without one the scroll is dropped and the
// cursor answer is empty. Main thread.

#include <QObject>
#include <QPointer>
#include <QVariant>

class QWidget;

namespace tarnwick {

class BrowserPaneView;
class BrowserWebView;

class PenScrollBridge : public QObject {
    Q_OBJECT
public:
    PenScrollBridge(QWidget* webView, QObject* parent);
    Q_INVOKABLE void postMessage(const QVariant& body);

private:
    QPointer<QWidget> webView_;
};

class PenCursorBridge : public QObject {
    Q_OBJECT
public:
    PenCursorBridge(QWidget* webView, QObject* parent);
    Q_INVOKABLE QString postMessage(const QVariant& body);

private:
    QPointer<QWidget> webView_;
};

namespace penbridges {

// The pane holding `webView`, if any.
BrowserPaneView* paneOf(QWidget* webView);
// Installs the channel and the page scripts into the view's page; once.
void install(BrowserWebView* view);

}  // namespace penbridges

}  // namespace tarnwick

#pragma once
// The overlay scroll style of the application's own lists (sidebar,
// palette, file tree, quota panel): a thin bar that floats over the content
// and fades out, with no groove, whatever the desktop's setting. Main
// thread.

#include <QProxyStyle>

class QAbstractScrollArea;

namespace tarnwick {

class OverlayScrollStyle : public QProxyStyle {
    Q_OBJECT
public:
    static OverlayScrollStyle* shared();
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    OverlayScrollStyle();
};

// Gives a scroll area overlay scroll bars: the area and its vertical bar take
// the overlay style; the horizontal bar is left alone.
void applyOverlayScrollerStyle(QAbstractScrollArea* area);

}  // namespace tarnwick

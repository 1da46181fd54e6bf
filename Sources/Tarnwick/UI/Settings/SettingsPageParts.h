#pragma once
// Small pieces the newer settings pages share: a label sized in the page
// design's points, and a content column rebuilt in place. Main thread.

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QLayout;
class QVBoxLayout;
class QWidget;

namespace tarnwick {

// `points` are the design's points (Qt's are 4/3 of them).
QLabel* sizedLabel(const QString& text, double points, QColor color = {}, bool wrap = false,
                   QFont::Weight weight = QFont::Normal);

// Replaces `content` inside `holder` by a new widget with a column of
// `spacing`, and returns the column. The old content is hidden and deleted
// later: a click inside it may still be running.
QVBoxLayout* freshColumn(QLayout* holder, QWidget*& content, int spacing);

}  // namespace tarnwick

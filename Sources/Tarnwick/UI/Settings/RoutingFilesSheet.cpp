#include "Tarnwick/UI/Settings/RoutingFilesSheet.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Settings/SettingsBinding.h"
#include "Tarnwick/UI/Settings/SettingsRowTag.h"

namespace tarnwick {

namespace {

QFont mono(int points, QFont::Weight weight = QFont::Normal) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSize(points);
    f.setWeight(weight);
    return f;
}

QLabel* label(const QString& text, QFont font, bool secondary) {
    auto* l = new PlainLabel(text);
    l->setFont(font);
    if (secondary) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, secondaryColor(*l));
        l->setPalette(pal);
    }
    return l;
}

}  // namespace

QString RoutingFilesSheet::abbreviated(const std::string& path, const std::string& home) {
    const QString p = QString::fromStdString(path);
    QString h = QString::fromStdString(home);
    while (h.size() > 1 && h.endsWith(QLatin1Char('/'))) h.chop(1);
    if (h.isEmpty() || h == QLatin1String("/")) return p;
    if (p == h) return QStringLiteral("~");
    if (p.startsWith(h + QLatin1Char('/'))) return QLatin1Char('~') + p.mid(h.size());
    return p;
}

RoutingFilesSheet::RoutingFilesSheet(std::vector<ModelRouting::PlannedFile> files, const std::string& home,
                                     QWidget* parent)
    : QDialog(parent), files_(std::move(files)) {
    setObjectName(QStringLiteral("routingFilesSheet"));
    setModal(true);
    setFixedSize(sheetSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    QFont titleFont = font();
    titleFont.setPointSize(11);
    titleFont.setWeight(QFont::DemiBold);
    header->addWidget(label(l10nText("routing.showFiles"), titleFont, false));
    header->addStretch(1);
    auto* close = new QPushButton(l10nText("common.close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    RowTag::attach(close, {QStringLiteral("routing.close"), QStringLiteral("button"), {}},
                   [close] { return close->text(); });
    header->addWidget(close);
    column->addLayout(header);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget;
    auto* blocks = new QVBoxLayout(list);
    blocks->setContentsMargins(14, 14, 14, 14);
    blocks->setSpacing(14);
    int index = 0;
    for (const auto& file : files_) {
        auto* block = new QWidget;
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        const QString shown = abbreviated(file.path, home);
        stack->addWidget(label(shown, mono(8, QFont::Medium), false));
        if (file.isBlockMerge) stack->addWidget(label(l10nText("routing.blockOnly"), font(), true));
        auto* content = label(QString::fromStdString(file.content), mono(8), true);
        content->setTextInteractionFlags(Qt::TextSelectableByMouse);
        content->setWordWrap(true);
        content->setContentsMargins(8, 8, 8, 8);
        content->setAutoFillBackground(true);
        QPalette pal = content->palette();
        QColor fill = pal.color(QPalette::WindowText);
        fill.setAlphaF(0.05f);
        pal.setColor(QPalette::Window, fill);
        content->setPalette(pal);
        stack->addWidget(content);
        blocks->addWidget(block);
        const bool blockOnly = file.isBlockMerge;
        RowTag::attach(
            block,
            {QStringLiteral("routing.file.%1").arg(index++), QStringLiteral("text"),
             [shown, blockOnly] {
                 return QVariant(
                     QVariantMap{{QStringLiteral("path"), shown}, {QStringLiteral("blockOnly"), blockOnly}});
             }},
            [shown] { return shown; },
            [blockOnly]() -> std::optional<QString> {
                if (!blockOnly) return std::nullopt;
                return l10nText("routing.blockOnly");
            });
    }
    blocks->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

}  // namespace tarnwick

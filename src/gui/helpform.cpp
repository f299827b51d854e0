#include "gui/helpform.h"

#include <QLabel>

#include "gui/fonts.h"

THelpForm::THelpForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("HELP"));
    setFixedSize(384, 262);
    setAttribute(Qt::WA_QuitOnClose, false);
    // It stands over the main window while a button is held there; the main window keeps the
    // keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating, true);

    testLabel_ = new QLabel(QStringLiteral("HELP"), this);
    testLabel_->setObjectName(QStringLiteral("TESTLABEL"));
    testLabel_->setGeometry(80, 80, 232, 96);
    testLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    testLabel_->setFont(DesignFont(QStringLiteral("Lucida Console"), 96));
    QPalette p = testLabel_->palette();
    p.setColor(QPalette::WindowText, QColor(128, 0, 0));
    testLabel_->setPalette(p);
}

void THelpForm::CentreOn(const QWidget& owner) {
    // The frame is known once the window exists.
    if (!testAttribute(Qt::WA_WState_Created)) create();
    QRect frame = frameGeometry();
    frame.moveCenter(owner.frameGeometry().center());
    move(frame.topLeft());
}

#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

// Runs QAbstractItemModelTester over `model` and returns what it complained about (empty
// when the model keeps every rule). The tester's complaints are warnings of the category
// "qt.modeltest"; they are caught here instead of ending the test program.
inline QStringList model_rule_failures(QAbstractItemModel* model) {
    static QStringList* failures = nullptr;
    QStringList found;
    failures = &found;
    QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (type != QtDebugMsg && context.category &&
                QString(context.category) == "qt.modeltest") {
                failures->append(message);
            }
        });
    {
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    qInstallMessageHandler(previous);
    failures = nullptr;
    return found;
}

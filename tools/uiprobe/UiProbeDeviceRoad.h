// What the subcommands that drive the window against a phone share: the patient user's answers
// to the phone's boxes and dialogs, and the first connected phone of the tree.
#pragma once

#include <QMessageBox>

class ItemModelMain;
class MyTreeView;
class QWidget;
class _IOSDeviceItemNode;

namespace uiprobe {

// The first node of a connected (not virtual) phone; null when there is none.
const _IOSDeviceItemNode* firstPhone(const ItemModelMain& model);

// Whether the first phone's road has ended with its node current and its messages listed.
bool phoneShown(const ItemModelMain& model, const MyTreeView& tree, const MyTreeView& list);

// Types the next line of standard input into the password dialog; cancels it when there is
// none or when `fromStdin` is false.
void answerPassword(QWidget& dialog, bool fromStdin);

// Answers the Trust box with Retry three times and then Abort.
class TrustAnswers {
public:
    int answer() { return int(retries++ < kRetries ? QMessageBox::Retry : QMessageBox::Abort); }

private:
    static constexpr int kRetries = 3;
    int retries = 0;
};

}

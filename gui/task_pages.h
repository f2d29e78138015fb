// The pages each task's wizard shows, in order.
#pragma once

class QWidget;
class RdkDataRecoveryWizard;

// Adds the pages of the wizard's mode with the wizard as their parent.
void addTaskPages(RdkDataRecoveryWizard *wizard, QWidget *mainWindow);

// The look every progress bar of the wizard shares: the volume page's, the
// results page's and the recovery-target dialog's.
#pragma once

#include <QString>

QString progressBarStyleSheet();

// The look the application's tables share: no frame, no grid, one whole row
// selected at a time, wrapped text and no row numbers.
#pragma once

class QTableWidget;

void applyPlainTableLook(QTableWidget *table);

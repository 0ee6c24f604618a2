// The PC-9801 text VRAM as a cell store: 80 x 25 cells, a 16-bit text word
// and an attribute byte per cell. Both machines show the same store.
#ifndef KANATUNE_MACHINE_VRAM_H_
#define KANATUNE_MACHINE_VRAM_H_

#include <cstdint>

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenColumns * kScreenRows;

// Cells outside the screen read as 0 and ignore writes: on the PC-9801 they
// would be other video memory, here they must not be our memory.
uint16_t vram_text(int cell);
void vram_set_text(int cell, uint16_t word);
uint8_t vram_attr(int cell);
void vram_set_attr(int cell, uint8_t attr);

// Every cell at once, for a presenter that looks at the whole screen.
void vram_copy(uint16_t (&text)[kScreenCells], uint8_t (&attr)[kScreenCells]);

// Bumped on every change, so that a presenter can tell whether to look.
uint32_t vram_generation();

// Blank cells with attribute 0 everywhere, as after power-on.
void vram_reset();

#endif  // KANATUNE_MACHINE_VRAM_H_

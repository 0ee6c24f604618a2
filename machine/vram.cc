#include "machine/vram.h"

#include <cstring>

namespace {
uint16_t text_area[kScreenCells];
uint8_t attr_area[kScreenCells];
uint32_t generation;

bool on_screen(int cell) { return cell >= 0 && cell < kScreenCells; }
}  // namespace

uint16_t vram_text(int cell) { return on_screen(cell) ? text_area[cell] : 0; }

void vram_set_text(int cell, uint16_t word) {
  if (!on_screen(cell)) return;
  text_area[cell] = word;
  ++generation;
}

uint8_t vram_attr(int cell) { return on_screen(cell) ? attr_area[cell] : 0; }

void vram_set_attr(int cell, uint8_t attr) {
  if (!on_screen(cell)) return;
  attr_area[cell] = attr;
  ++generation;
}

void vram_copy(uint16_t (&text)[kScreenCells], uint8_t (&attr)[kScreenCells]) {
  std::memcpy(text, text_area, sizeof text_area);
  std::memcpy(attr, attr_area, sizeof attr_area);
}

uint32_t vram_generation() { return generation; }

void vram_reset() {
  for (int i = 0; i < kScreenCells; ++i) {
    text_area[i] = 0x20;
    attr_area[i] = 0;
  }
  ++generation;
}

// The three store layouts, decided by the header's version: ANSI (32-bit ids and offsets,
// 512-byte pages), Unicode (64-bit ids and offsets, 512-byte pages) and 4K (Unicode widths,
// 4096-byte pages).
#pragma once

enum class StoreLayout { Ansi, Unicode, FourK };

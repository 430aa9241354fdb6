// A file copied into the program's read-only data when the object that names it is assembled.
// The compiler cache does not see such a file: an object that embeds one is never cached.
#pragma once

// Defines the hidden symbols `name`_begin and `name`_end around the bytes of the file at `path`
// (a string literal), aligned to `align` bytes. At namespace scope, once per name.
// clang-format off
#define AGENT_EMBED_FILE(name, path, align)               \
  asm(".section .rodata." #name ",\"a\",@progbits\n"      \
      "  .balign " #align "\n"                            \
      "  .hidden " #name "_begin\n"                       \
      "  .globl " #name "_begin\n"                        \
      #name "_begin:\n"                                   \
      "  .incbin \"" path "\"\n"                          \
      "  .hidden " #name "_end\n"                         \
      "  .globl " #name "_end\n"                          \
      #name "_end:\n"                                     \
      "  .previous\n");                                   \
  extern "C" const unsigned char name##_begin[];          \
  extern "C" const unsigned char name##_end[]
// clang-format on

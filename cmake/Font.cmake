# The 8x8 code page 437 font is read from Debian's vgabios ROM at build time.

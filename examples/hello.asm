; VZ program file header, read back by vzasm:
; signature: VZF0
; name: "HELLO"
; type: F1
; load: 7AE9
;
; Prints HELLO through the ROM's character output and returns.
rom_putc	equ 033Ah	; the character in A

	org 7AE9h
start:	ld hl,msg
next:	ld a,(hl)
	or a
	ret z
	call rom_putc
	inc hl
	jr next
msg:	db "HELLO",0Dh,0

# LIMIT.COM KIB PROGRAM TAIL: runs PROGRAM with the command tail TAIL in a
# memory block of about KIB KiB, its standard error sent to its standard output
# (the shell can redirect only that), and ends with its exit code, so that a test
# can see what a program does when DOS has little memory for it. It holds the
# rest of the largest free block while the program runs. 8086 code.
    .code16
    .arch i8086
    .text
    .globl _start
_start:
    cld
    mov $stack_top, %sp
    mov $((end_of_image - _start + 0x100 + 15) / 16), %bx   # keep only this image
    mov $0x4a, %ah
    int $0x21
    jc .Lfailed

    mov $0x81, %si              # the command tail: KIB, then the program's name
    call skip_blanks
    xor %bx, %bx
1:  lodsb
    sub $'0', %al
    cmp $9, %al
    ja 2f
    xor %ah, %ah
    xchg %ax, %bx               # bx = bx * 10 + the digit
    mov $10, %cx
    mul %cx
    add %ax, %bx
    jmp 1b
2:  dec %si
    mov $6, %cl                 # KiB to paragraphs
    shl %cl, %bx
    mov %bx, wanted
    call skip_blanks
    mov %si, %dx                # the program's name, made ASCIZ in place
3:  lodsb
    cmp $' ', %al
    ja 3b
    dec %si
    mov (%si), %al
    movb $0, (%si)
    mov %si, %di                # the rest of the tail, its first byte put back
    mov %al, tail_text
    mov $tail_text + 1, %bx
4:  inc %di
    cmp $0x0d, %al
    je 5f
    mov (%di), %al
    mov %al, (%bx)
    inc %bx
    jmp 4b
5:  mov %bx, %ax                # its length, without the CR
    sub $tail_text + 1, %ax
    mov %al, tail_length
    push %dx

    mov $0xffff, %bx            # the largest free block, less what the program gets
    mov $0x48, %ah
    int $0x21
    sub wanted, %bx
    jbe 6f
    mov $0x48, %ah
    int $0x21
    jc .Lfailed
6:  mov $0x46, %ah
    mov $1, %bx
    mov $2, %cx
    int $0x21
    jc .Lfailed
    pop %dx
    mov %cs, %ax
    mov %ax, tail_segment
    mov %ax, fcb_segment
    mov %ax, fcb_segment + 4
    mov $parameters, %bx
    mov $0x4b00, %ax
    int $0x21
    mov %cs, %bx                # DOS 2 loses the stack across EXEC
    mov %bx, %ss
    mov $stack_top, %sp
    mov %bx, %ds
    mov %bx, %es
    jc .Lfailed
    mov $0x4d, %ah
    int $0x21
    mov $0x4c, %ah
    int $0x21
.Lfailed:
    mov $0x40, %ah
    mov $2, %bx
    mov $(failed_end - failed_text), %cx
    mov $failed_text, %dx
    int $0x21
    mov $0x4cff, %ax
    int $0x21

skip_blanks:
    lodsb
    cmp $' ', %al
    je skip_blanks
    dec %si
    ret

failed_text: .ascii "limit: cannot run the program\r\n"
failed_end:
wanted: .word 0
parameters:
    .word 0                     # the environment: a copy of this one
    .word tail_length
tail_segment: .word 0
    .word fcb
fcb_segment: .word 0
    .word fcb
    .word 0
fcb: .fill 16, 1, 0
tail_length: .byte 0
tail_text: .fill 128, 1, 0x0d
    .balign 2
    .fill 256, 1, 0
stack_top:
end_of_image:

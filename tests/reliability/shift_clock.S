# SHIFTCLK.COM + (or -): moves the DOS clock an hour ahead (or behind), as a
# DOSBox left running across a daylight-time change is, or a DOS PC that is off
# its file server. The clock is the BIOS tick count (int 1Ah), which DOS's time
# is read from; past midnight the date moves a day too. The files' times, which
# the host's file system gives them, stay as they are. 8086 code.
    .code16
    .arch i8086
    .text
    .globl _start
_start:
    xor %ah, %ah                # CX:DX = ticks since midnight
    int $0x1a
    cmpb $'-', 0x82             # the tail is " +" or " -"
    je .Lbehind

    add $0x0007, %dx            # an hour: 65,543 ticks
    adc $0x0001, %cx
    cmp $0x0018, %cx            # a day: 1,573,040 ticks (18h:00B0h)
    jb .Lset
    ja 1f
    cmp $0x00b0, %dx
    jb .Lset
1:  sub $0x00b0, %dx
    sbb $0x0018, %cx
    call next_day
    jmp .Lset

.Lbehind:
    sub $0x0007, %dx
    sbb $0x0001, %cx
    jnc .Lset
    add $0x00b0, %dx            # before midnight: the day before
    adc $0x0018, %cx
    call day_before

.Lset:
    mov $0x01, %ah
    int $0x1a
    mov $0x4c00, %ax
    int $0x21

# The date a day on: DOS's set-date call refuses a day the month lacks.
next_day:
    push %cx
    push %dx
    mov $0x2a, %ah
    int $0x21
    inc %dl
    call set_date
    jz 2f
    mov $1, %dl
    inc %dh
    call set_date
    jz 2f
    mov $1, %dh
    inc %cx
    call set_date
2:  pop %dx
    pop %cx
    ret

# The date a day back: the last day the month before has.
day_before:
    push %cx
    push %dx
    mov $0x2a, %ah
    int $0x21
    dec %dl
    jz 3f
    call set_date
    jmp 5f
3:  dec %dh
    jnz 4f
    mov $12, %dh
    dec %cx
4:  mov $31, %dl
6:  call set_date
    jz 5f
    dec %dl
    jmp 6b
5:  pop %dx
    pop %cx
    ret

# Sets CX-DH-DL; ZF set when DOS took it.
set_date:
    mov $0x2b, %ah
    int $0x21
    or %al, %al
    ret

# The same job in awk, for comparison: run with
#   awk -F, -v KEY=777 -v CONF=AREAS.CFG -v SEL=AREAS.SEL -v OUT=X.DAT -f job.awk LIST
BEGIN {
    getline selection < SEL
    sub(/\r$/, "", selection)
    while ((getline line < CONF) > 0) {
        sub(/\r$/, "", line)
        conference[++count] = line
    }
}
$2 == KEY && length($2) <= 4 && NF > 2 {
    threshold = KEY + 0
    printf "" > OUT
    for (i = 1; i <= count; i++) {
        line = conference[i]
        blank = index(line, " ")
        level = blank ? substr(line, 1, blank - 1) + 0 : 0
        c = substr(selection, i, 1)
        ok = substr(line, 5, 8) != "NOT USED" && level <= threshold && \
             (c == "1" || (c == "*" && substr(line, 37, 1) == "1"))
        printf "%s\r\n", ok ? substr(line, 5, 31) : "@!@" > OUT
    }
    close(OUT)
}

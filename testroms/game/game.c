/* The demo game: one screen that drives every device of the board.
 *
 * Top half (palette bank 0): sprites that show chaining, flips, horizontal
 * and vertical shrink and auto-animation, laid out from a table in program
 * ROM bank 2. Bottom half (palette bank 1, switched by the raster timer):
 * the two players' sprites, the star they race to catch, and a band of 100
 * sprites on the same lines, of which the board draws 96. The fix layer shows
 * scores, credits, the sound CPU's replies, the calendar and the raw inputs.
 */

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned long u32;

#define REG8(a) (*(volatile u8 *)(a))
#define REG16(a) (*(volatile u16 *)(a))

#define V_ADDR REG16(0x3C0000)
#define V_DATA REG16(0x3C0002)
#define V_MOD REG16(0x3C0004)
#define V_MODE REG16(0x3C0006)
#define V_RELOAD_HI REG16(0x3C0008)
#define V_RELOAD_LO REG16(0x3C000A)

#define PALETTE ((volatile u16 *)0x400000)
#define WATCHDOG REG8(0x300001)
#define IN_P1 REG8(0x300000)
#define IN_TEST REG8(0x300081)
#define SOUND REG8(0x320000)
#define IN_COIN REG8(0x320001)
#define IN_P2 REG8(0x340000)
#define IN_START REG8(0x380000)
#define RTC_PINS REG8(0x380051)
#define PALBANK_1 REG8(0x3A000F)
#define PALBANK_0 REG8(0x3A001F)
#define BACKUP_LOCK REG8(0x3A000D)
#define BACKUP_UNLOCK REG8(0x3A001D)
#define ROM_BANK REG8(0x2FFFF0)
#define BACKUP ((volatile u8 *)0xD00000)

/* Sound commands of the game's sound driver. */
enum {
    SND_HELLO = 0x01,
    SND_MUSIC_ON = 0x02,
    SND_MUSIC_OFF = 0x03,
    SND_BEEP = 0x10,
    SND_COIN = 0x11,
    SND_NOISE = 0x12,
    SND_THUMP = 0x13,
    SND_VOICE = 0x20,
    SND_BANK_CHECK = 0x30,
    BANK_CHECK_REPLY = 0xB5,
};

/* Palettes: fix text 0-4, sprites 8-10, the backdrop is entry 4095. */
enum { FIX_WHITE = 0, FIX_YELLOW = 1, FIX_CYAN = 2, FIX_GREEN = 3, FIX_RED = 4 };

/* The raster timer fires this many cycles after the vertical blank: in the
 * middle of raster line 127 of the next frame, so screen lines 0-111 come
 * from bank 0 and 112-223 from bank 1. */
#define SPLIT_RELOAD 57888u
#define ANIM_SPEED 7 /* the animation steps every 8th frame */
#define MODE_TIMER_IRQ 0x10
#define MODE_TIMER_AT_VBLANK 0x40
#define MODE_ANIM_OFF 0x08

#define BAND_FIRST_SLOT 100
#define BAND_SLOTS 100
#define P1_SLOT 20
#define P2_SLOT 21
#define STAR_SLOT 22

/* Where the star shows, in turn: all in the bottom half, above the band. */
static const u16 star_spots[8][2] = {
    {152, 144}, {32, 120}, {280, 150}, {100, 160}, {200, 116}, {16, 156}, {300, 124}, {176, 136},
};

extern volatile u16 vblank_count, raster_line;
extern const volatile u16 bank2_sprites[];
void wait_vblank(void);
void set_sr(u16 sr);
u32 bank_call(u32 bank);
void bcd_add(u8 *dst, const u8 *src, u32 bytes);
void bcd_sub(u8 *dst, const u8 *src, u32 bytes);
u32 ramcode_where(void);

void *memset(void *d, int c, unsigned long n)
{
    u8 *p = d;
    while (n--)
        *p++ = (u8)c;
    return d;
}

void *memcpy(void *d, const void *s, unsigned long n)
{
    u8 *p = d;
    const u8 *q = s;
    while (n--)
        *p++ = *q++;
    return d;
}

static const u16 fix_colours[][2] = {
    {0x7FFF, 0x8000}, /* white, black shadow */
    {0x6FF0, 0x8000}, /* yellow */
    {0x30FF, 0x8000}, /* cyan */
    {0x20F0, 0x8000}, /* green */
    {0x4F00, 0x8000}, /* red */
};

/* Palette 8 of bank 0: fifteen distinct colours; bank 1 has them reversed. */
static const u16 test_colours[15] = {
    0x4F00, 0x4F80, 0x6FF0, 0x28F0, 0x20F0, 0x30F8, 0x30FF, 0x108F,
    0x100F, 0x580F, 0x5F0F, 0x4F08, 0x7FFF, 0x7888, 0x8000,
};

#define BACKDROP_BANK0 0x0004
#define BACKDROP_BANK1 0x0400

static u8 score1[3], score2[3], hiscore[3], credits, plays[2];
static u16 p1x, p1y, p2x, p2y;
static u16 p2_flips, star;
static u8 prev_p1, prev_p2, prev_start, prev_coin;
static u8 watchdog_stopped, anim_off, split_off, music_off;
static u8 last_reply, banks_ok, ramcode_ok, z80_bank_ok;
static u8 sound_queue[8], queue_head, queue_tail;
static u16 clock_countdown;

static const u8 ten[3] = {0x00, 0x00, 0x10};
static const u8 one[2] = {0x00, 0x01};

static void kick(void)
{
    WATCHDOG = 0;
}

static void vram_fill(u16 addr, u16 modulo, u16 value, u16 count)
{
    V_MOD = modulo;
    V_ADDR = addr;
    while (count--)
        V_DATA = value;
}

static u16 fix_addr(u16 col, u16 row)
{
    return 0x7000 + (col << 5) + row + 2;
}

static void print(u16 col, u16 row, u16 pal, const char *s)
{
    V_MOD = 32;
    V_ADDR = fix_addr(col, row);
    pal <<= 12;
    while (*s)
        V_DATA = pal | (u8)*s++;
}

static const char hex_digits[] = "0123456789ABCDEF";

static void print_hex(u16 col, u16 row, u16 pal, u16 value, u16 digits)
{
    char buf[5];
    buf[digits] = 0;
    while (digits--) {
        buf[digits] = hex_digits[value & 15];
        value >>= 4;
    }
    print(col, row, pal, buf);
}

static void print_bcd(u16 col, u16 row, u16 pal, const u8 *bcd, u16 bytes)
{
    while (bytes--) {
        print_hex(col, row, pal, *bcd++, 2);
        col += 2;
    }
}

static void set_palettes(u16 bank)
{
    u16 i;
    for (i = 0; i < 5; i++) {
        PALETTE[i * 16 + 1] = fix_colours[i][0];
        PALETTE[i * 16 + 2] = fix_colours[i][1];
    }
    for (i = 0; i < 15; i++) {
        PALETTE[8 * 16 + 1 + i] = test_colours[bank ? 14 - i : i];
        /* the auto-animation frames: the first eight colours, white border */
        if (i < 8)
            PALETTE[10 * 16 + 1 + i] = test_colours[i];
    }
    PALETTE[10 * 16 + 15] = 0x7FFF;
    PALETTE[9 * 16 + 5] = 0x100F;
    PALETTE[9 * 16 + 6] = 0x30FF;
    PALETTE[9 * 16 + 14] = 0x7FFF;
    PALETTE[9 * 16 + 15] = 0x8000;
    PALETTE[4095] = bank ? BACKDROP_BANK1 : BACKDROP_BANK0;
}

/* One sprite slot: tiles for its whole height, then its control words. */
static void set_sprite(u16 slot, u16 tile, u16 attr, u16 x, u16 y, u16 size, u16 shrink)
{
    u16 t, tiles = size & 0x3F;
    V_MOD = 1;
    V_ADDR = slot << 6;
    for (t = 0; t < tiles; t++) {
        V_DATA = tile;
        V_DATA = attr;
    }
    V_ADDR = 0x8000 + slot;
    V_DATA = shrink;
    V_ADDR = 0x8200 + slot;
    if (size & 0x40)
        V_DATA = 0x40;
    else
        V_DATA = ((496 - y) << 7) | size;
    V_ADDR = 0x8400 + slot;
    V_DATA = x << 7;
}

static void move_sprite(u16 slot, u16 x, u16 y, u16 size)
{
    V_MOD = 0x200; /* Y word, then X word, one region apart */
    V_ADDR = 0x8200 + slot;
    V_DATA = ((496 - y) << 7) | size;
    V_DATA = x << 7;
}

static void queue_sound(u8 cmd)
{
    u8 next = (queue_tail + 1) & 7;
    if (next != queue_head) {
        sound_queue[queue_tail] = cmd;
        queue_tail = next;
    }
}

/* Sends a command and waits up to 30 frames for the expected reply. */
static u8 sound_handshake(u8 cmd, u8 expect)
{
    u16 n;
    SOUND = cmd;
    for (n = 0; n < 30; n++) {
        if (SOUND == expect)
            return 1;
        wait_vblank();
        kick();
    }
    return 0;
}

/* The calendar: load the time into the shift register (command 3), switch
 * to shifting (command 1), then read the 48 bits, lowest first. */
static void rtc_command(u8 c)
{
    u16 i;
    for (i = 0; i < 4; i++) {
        u8 bit = (c >> i) & 1;
        RTC_PINS = bit;
        RTC_PINS = bit | 2;
    }
    RTC_PINS = 0;
    RTC_PINS = 4;
    RTC_PINS = 0;
}

static void rtc_read(u8 *t)
{
    u16 i;
    rtc_command(3);
    rtc_command(1);
    for (i = 0; i < 6; i++)
        t[i] = 0;
    for (i = 0; i < 48; i++) {
        t[i >> 3] |= ((IN_COIN >> 7) & 1) << (i & 7);
        RTC_PINS = 0;
        RTC_PINS = 2;
    }
}

static const char weekdays[7][4] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

static void show_time(void)
{
    u8 t[6];
    u8 month;
    rtc_read(t);
    month = t[4] >> 4;
    print(1, 25, FIX_CYAN, "20");
    print_hex(3, 25, FIX_CYAN, t[5], 2);
    print(5, 25, FIX_CYAN, "/");
    print_hex(6, 25, FIX_CYAN, month >= 10 ? month + 6 : month, 2);
    print(8, 25, FIX_CYAN, "/");
    print_hex(9, 25, FIX_CYAN, t[3], 2);
    print(12, 25, FIX_CYAN, weekdays[(t[4] & 15) < 7 ? (t[4] & 15) : 0]);
    print_hex(16, 25, FIX_CYAN, t[2], 2);
    print(18, 25, FIX_CYAN, ":");
    print_hex(19, 25, FIX_CYAN, t[1], 2);
    print(21, 25, FIX_CYAN, ":");
    print_hex(22, 25, FIX_CYAN, t[0], 2);
}

static void backup_save(void)
{
    u16 i;
    BACKUP_UNLOCK = 0;
    BACKUP[0] = 'Q';
    BACKUP[1] = 'V';
    BACKUP[2] = 'S';
    BACKUP[3] = 'V';
    BACKUP[4] = plays[0];
    BACKUP[5] = plays[1];
    for (i = 0; i < 3; i++)
        BACKUP[6 + i] = hiscore[i];
    BACKUP_LOCK = 0;
}

static void backup_load(void)
{
    u16 i;
    if (BACKUP[0] != 'Q' || BACKUP[1] != 'V' || BACKUP[2] != 'S' || BACKUP[3] != 'V') {
        backup_save();
        return;
    }
    plays[0] = BACKUP[4];
    plays[1] = BACKUP[5];
    for (i = 0; i < 3; i++)
        hiscore[i] = BACKUP[6 + i];
}

static u16 bcd_greater(const u8 *a, const u8 *b, u16 bytes)
{
    u16 i;
    for (i = 0; i < bytes; i++)
        if (a[i] != b[i])
            return a[i] > b[i];
    return 0;
}

static void set_mode(void)
{
    V_MODE = (ANIM_SPEED << 8) | MODE_TIMER_AT_VBLANK | (split_off ? 0 : MODE_TIMER_IRQ) |
             (anim_off ? MODE_ANIM_OFF : 0);
}

/* Writes two words through the data port and reads them back: the address
 * must not move on reads, and a modulo of 0x7FFF steps one word down. */
static u8 vram_check(void)
{
    u16 a, b;
    V_MOD = 0x7FFF;
    V_ADDR = 0x87FF;
    V_DATA = 0xA55A;
    V_DATA = 0x5AA5; /* lands at 0x87FE */
    V_ADDR = 0x87FF;
    a = V_DATA;
    b = V_DATA;
    V_ADDR = 0x87FE;
    return a == 0xA55A && b == 0xA55A && V_DATA == 0x5AA5;
}

static void setup_scene(void)
{
    u16 i;
    const volatile u16 *s;
    u8 vram_ok = vram_check();

    vram_fill(0x0000, 1, 0, 381 * 64);
    kick();
    vram_fill(0x8000, 1, 0x0FFF, 381);
    vram_fill(0x8200, 1, 0, 381);
    vram_fill(0x8400, 1, 0, 381);
    vram_fill(0x7000, 1, 0x0020, 40 * 32);

    PALBANK_1 = 0;
    set_palettes(1);
    PALBANK_0 = 0;
    set_palettes(0);

    /* The top rows' sprite layout lives in program-ROM bank 2. */
    ROM_BANK = 2;
    for (s = bank2_sprites; s[0] != 0xFFFF; s += 7)
        set_sprite(s[0], s[1], s[2], s[3], s[4], s[5], s[6]);
    ROM_BANK = 0;

    /* 100 narrow sprites on screen lines 176-191: the board draws the first 96. */
    for (i = 0; i < BAND_SLOTS; i++)
        set_sprite(BAND_FIRST_SLOT + i, 10, 0x0800, 8 + 3 * i, 176, 1, 0x02FF);

    set_sprite(P1_SLOT, 17, 0x0800, p1x, p1y, 1, 0x0FFF);
    set_sprite(P2_SLOT, 20, 0x0900, p2x, p2y, 1, 0x0FFF);
    set_sprite(STAR_SLOT, 21, 0x0800, star_spots[0][0], star_spots[0][1], 1, 0x0FFF);
    kick();

    print(16, 1, FIX_YELLOW, "QUORVELL");
    print(1, 3, FIX_WHITE, "1P");
    print(12, 3, FIX_WHITE, "HI");
    print(23, 3, FIX_WHITE, "2P");
    print(1, 4, FIX_WHITE, "CREDIT");
    print(23, 4, FIX_WHITE, "PLAYS");
    print(1, 12, FIX_WHITE, "LINE");
    print(11, 12, FIX_WHITE, "BANKS");
    print(17, 12, banks_ok ? FIX_GREEN : FIX_RED, banks_ok ? "OK" : "NG");
    print(21, 12, FIX_WHITE, "RAM CODE");
    print(30, 12, ramcode_ok ? FIX_GREEN : FIX_RED, ramcode_ok ? "OK" : "NG");
    print(1, 13, FIX_WHITE, "SND");
    print(11, 13, FIX_WHITE, "Z80 BANK");
    print(20, 13, z80_bank_ok ? FIX_GREEN : FIX_RED, z80_bank_ok ? "OK" : "NG");
    print(24, 13, FIX_WHITE, "VRAM");
    print(29, 13, vram_ok ? FIX_GREEN : FIX_RED, vram_ok ? "OK" : "NG");
    print(1, 26, FIX_WHITE, "IN");
}

static void show_status(void)
{
    print_bcd(4, 3, FIX_YELLOW, score1, 3);
    print_bcd(15, 3, FIX_YELLOW, hiscore, 3);
    print_bcd(26, 3, FIX_YELLOW, score2, 3);
    print_bcd(8, 4, FIX_YELLOW, &credits, 1);
    print_bcd(29, 4, FIX_YELLOW, plays, 2);
    print_hex(6, 12, FIX_YELLOW, raster_line >> 7, 3);
    print_hex(5, 13, FIX_YELLOW, last_reply, 2);
    print_hex(4, 26, FIX_WHITE, IN_P1, 2);
    print_hex(7, 26, FIX_WHITE, IN_P2, 2);
    print_hex(10, 26, FIX_WHITE, IN_START, 2);
    print_hex(13, 26, FIX_WHITE, IN_COIN & 0x3F, 2);
    print_hex(16, 26, FIX_WHITE, IN_TEST, 2);
    print(1, 27, FIX_RED, watchdog_stopped ? "WATCHDOG STOP" : "             ");
    print(16, 27, FIX_WHITE, anim_off ? "ANIM OFF" : "        ");
    print(26, 27, FIX_WHITE, split_off ? "SPLIT OFF" : "         ");
}

static void score_up(u8 *score)
{
    bcd_add(score, ten, 3);
    if (bcd_greater(score, hiscore, 3)) {
        hiscore[0] = score[0];
        hiscore[1] = score[1];
        hiscore[2] = score[2];
        backup_save();
    }
}

static void move_player(u8 in, u16 *x, u16 *y)
{
    if ((in & 1) && *y > 16)
        (*y)--;
    if ((in & 2) && *y < 208)
        (*y)++;
    if ((in & 4) && *x > 0)
        (*x)--;
    if ((in & 8) && *x < 304)
        (*x)++;
}

static u16 near(u16 a, u16 b)
{
    return a < b + 12 && b < a + 12;
}

/* The game proper: a player who touches the star scores 10 and it moves on. */
static void catch_star(u16 x, u16 y, u8 *score)
{
    if (near(x, star_spots[star][0]) && near(y, star_spots[star][1])) {
        score_up(score);
        queue_sound(SND_COIN);
        star = (star + 1) & 7;
        move_sprite(STAR_SLOT, star_spots[star][0], star_spots[star][1], 1);
    }
}

static void frame_input(void)
{
    u8 p1 = ~IN_P1, p2 = ~IN_P2, start = ~IN_START & 0x0F, coin = ~IN_COIN & 0x07;
    u8 p1_new = p1 & ~prev_p1, p2_new = p2 & ~prev_p2;
    u8 start_new = start & ~prev_start, coin_new = coin & ~prev_coin;
    prev_p1 = p1;
    prev_p2 = p2;
    prev_start = start;
    prev_coin = coin;

    move_player(p1, &p1x, &p1y);
    move_player(p2, &p2x, &p2y);
    move_sprite(P1_SLOT, p1x, p1y, 1);
    move_sprite(P2_SLOT, p2x, p2y, 1);
    catch_star(p1x, p1y, score1);
    catch_star(p2x, p2y, score2);

    if (p1_new & 0x10) {
        score_up(score1);
        queue_sound(SND_BEEP);
    }
    if (p1_new & 0x20)
        queue_sound(SND_VOICE);
    if (p1_new & 0x40)
        queue_sound(SND_NOISE);
    if (p1_new & 0x80) {
        music_off ^= 1;
        queue_sound(music_off ? SND_MUSIC_OFF : SND_MUSIC_ON);
    }
    if (p2_new & 0x10) {
        score_up(score2);
        queue_sound(SND_THUMP);
    }
    if (p2_new & 0x60) {
        p2_flips ^= (p2_new & 0x20 ? 1 : 0) | (p2_new & 0x40 ? 2 : 0);
        V_MOD = 1;
        V_ADDR = (P2_SLOT << 6) + 1;
        V_DATA = 0x0900 | p2_flips;
    }
    if (p2_new & 0x80)
        queue_sound(SND_NOISE);

    if (coin_new) {
        u8 n;
        for (n = coin_new; n; n &= n - 1)
            if (credits != 0x99)
                bcd_add(&credits, one + 1, 1);
        queue_sound(SND_COIN);
    }
    if ((start_new & 0x05) && credits) {
        bcd_sub(&credits, one + 1, 1);
        bcd_add(plays, one, 2);
        backup_save();
        queue_sound(SND_VOICE);
    }
    if (start_new & 0x02) {
        anim_off ^= 1;
        set_mode();
    }
    if (start_new & 0x08) {
        split_off ^= 1;
        set_mode();
    }
    if (!(IN_TEST & 0x80))
        watchdog_stopped = 1;
}

void game_main(void)
{
    u16 i;
    kick();
    p1x = 64;
    p1y = 128;
    p2x = 240;
    p2y = 128;
    ramcode_ok = ramcode_where() >= 0x100000 && ramcode_where() < 0x110000;
    banks_ok = 1;
    for (i = 0; i < 4; i++)
        if (bank_call(i) != (u32)((i << 4) | i))
            banks_ok = 0;
    backup_load();
    setup_scene();
    V_RELOAD_HI = 0;
    V_RELOAD_LO = SPLIT_RELOAD;
    set_mode();
    set_sr(0x2000);

    if (sound_handshake(SND_HELLO, (u8)~SND_HELLO) && sound_handshake(SND_BANK_CHECK, BANK_CHECK_REPLY))
        z80_bank_ok = 1;
    print(20, 13, z80_bank_ok ? FIX_GREEN : FIX_RED, z80_bank_ok ? "OK" : "NG");
    queue_sound(SND_MUSIC_ON);

    for (;;) {
        wait_vblank();
        if (!watchdog_stopped)
            kick();
        frame_input();
        if (queue_head != queue_tail) {
            SOUND = sound_queue[queue_head];
            queue_head = (queue_head + 1) & 7;
        }
        last_reply = SOUND;
        show_status();
        if (clock_countdown-- == 0) {
            clock_countdown = 59;
            show_time();
        }
    }
}

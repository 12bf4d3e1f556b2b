#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into tools/fuzz/corpus/: a handful of
inputs per target that reach its main paths, so that fuzzing starts from
there. Run again after changing an input layout; the files are checked in."""

import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


def argv(*args):
    return b"\0".join(a.encode() if isinstance(a, str) else a for a in args)


def pulse_distance(leader_mark, leader_space, t, data):
    lengths = [leader_mark, leader_space]
    for byte in data:
        for bit in range(8):
            lengths += [t, 3 * t if byte >> bit & 1 else t]
    return lengths + [t]


def sirc(data, bits):
    t = 598
    lengths = [4 * t, t]
    for i in range(bits):
        at = i if i < 7 else i + 1
        lengths += [2 * t if data[at // 8] >> (at % 8) & 1 else t, t]
    return lengths


AEHA = pulse_distance(3744, 1872, 468, [0x12, 0x34, 0x04])
NEC = pulse_distance(8736, 4368, 546, [0x00, 0xFF, 0x5A, 0xA5])
SIRC = sirc([0x01, 0x05], 15)


def decoder_input(length, mode, lengths, sample_byte=2, fill=0, faults=0, vanish=0, empty=0):
    # First byte even: a free waveform into ir_read. sample_byte 2 gives a
    # sampling period of 10 us.
    head = bytes([0, length, mode, sample_byte, fill, faults, vanish, empty])
    return head + b"".join(struct.pack("<H", n) for n in lengths)


GLITCHES = ["dropped_mark", "short_pulse", "extra_mark", "short_dropout", "blocked_beam",
            "trailing_burst"]


def sent_frame(fmt, data, recognise=False, valid=False, sample_byte=2, start=0, stretch=80,
               jitter=b"", glitch=None, where=0x8000, size=128):
    # First byte odd: the encoder's frame into tavirecv's main. sample_byte 2
    # gives 12 us, stretch 80 none; no jitter bytes, no jitter. With a glitch
    # (bit 1 of the first byte): its kind, where (a 16-bit fraction of the
    # waveform) and its size byte.
    flags = fmt | (4 if recognise else 0) | (8 if valid else 0)
    limit = 7 if fmt == 2 else 35
    assert 2 <= len(data) < 2 + limit
    head = bytes([1 if glitch is None else 3, flags, len(data) - 2, sample_byte, start, stretch])
    if glitch is not None:
        head += bytes([GLITCHES.index(glitch)]) + struct.pack("<H", where) + bytes([size])
    return head + bytes(data) + jitter


# The third part: a press of a protocol (its number in the table) or a
# capture (its index), a mode (0 to 3 the classic values 0, 1, 2, 255; 4 the
# protocol sent by its name, 5 another protocol's, byte `other`; 6 --all), a
# distortion (0 none, 1 spike, 2 dropout, 3 joined mid-press, 4 leader, 5
# another press after the first frame, 6 another unit, 7 bi-phase at 500
# us), where (a 16-bit fraction of the waveform) and its size byte, and the
# seeds of the codes.
PROTOCOLS = ["raw", "aeha", "kaseikyo", "nec", "nec-repeat", "samsung32", "sirc", "sirc12",
             "sirc15", "sirc20", "rc5", "rc5x", "rc6", "rc6-mce", "jvc", "sharp", "denon",
             "nec42", "pioneer", "rca"]
MODES = ["classic_aeha", "classic_nec", "classic_sirc", "classic_any", "named", "other_named",
         "all"]
DISTORTIONS = ["clean", "spike", "dropout", "joined", "leader", "two_frames", "other_unit",
               "biphase_500us"]


def transmission(protocol=None, capture=None, mode="all", chardev=False, sample_byte=0,
                 distortion="clean", where=0x8000, size=0, other=None, seed=b"\1\2\3\4",
                 second=b"\5\6\7\x08"):
    which = capture if capture is not None else PROTOCOLS.index(protocol) - 1
    head = bytes([4, 1 if capture is not None else 0, which & 0xFF, which >> 8,
                  MODES.index(mode) | (0x80 if chardev else 0), sample_byte,
                  DISTORTIONS.index(distortion), where & 0xFF, where >> 8, size,
                  PROTOCOLS.index(other) - 1 if other else 0])
    return head + seed + second


def transmission_seeds():
    seeds = {}
    for p in PROTOCOLS[1:]:
        seeds["tx_%s_all" % p] = transmission(p)
        seeds["tx_%s_named_chardev" % p] = transmission(p, mode="named", chardev=True)
    for p, mode in [("aeha", "classic_aeha"), ("kaseikyo", "classic_any"), ("nec", "classic_nec"),
                    ("nec", "classic_any"), ("sirc15", "classic_sirc"), ("sirc20", "classic_any"),
                    ("sirc12", "classic_sirc"), ("rc5", "classic_any")]:
        seeds["tx_%s_%s" % (p, mode)] = transmission(p, mode=mode)
        seeds["tx_%s_%s_chardev" % (p, mode)] = transmission(p, mode=mode, chardev=True)
    for p in ["nec", "aeha", "sirc15", "sirc20", "rc6", "rc5", "sharp", "jvc", "rca"]:
        for d in DISTORTIONS[1:]:
            seeds["tx_%s_%s" % (p, d)] = transmission(p, distortion=d, where=0x2345, size=0x80,
                                                       other="sharp")
        seeds["tx_%s_spike_classic" % p] = transmission(p, mode="classic_any", distortion="spike",
                                                        where=0x1800, size=4)
        seeds["tx_%s_other_named" % p] = transmission(p, mode="other_named", other="rc5",
                                                      distortion="joined", where=0x3000)
    # The cases that once named codes never sent: a NEC low in a space, a
    # SIRC press joined mid-frame read as RC5, RC6's last mark broken, AEHA
    # then Sharp 1 ms later, sampled at 50 us.
    seeds["tx_nec_low_in_a_space"] = transmission("nec", mode="classic_nec", distortion="spike",
                                                  where=0x3500, size=14)
    seeds["tx_sirc20_joined_as_rc5"] = transmission("sirc20", mode="other_named", other="rc5",
                                                    distortion="joined", where=0x0A00)
    seeds["tx_rc6_last_mark_dropout"] = transmission("rc6", distortion="dropout", where=0x3FFF,
                                                     size=0x90)
    seeds["tx_aeha_then_sharp"] = transmission("aeha", mode="classic_aeha",
                                               distortion="two_frames", size=83, other="sharp")
    seeds["tx_nec_sampled_every_50_us"] = transmission("nec", sample_byte=128 + 40,
                                                       distortion="spike", size=59)
    for index in [0, 40, 60, 100, 130, 140, 150, 155]:
        seeds["capture_%d_all" % index] = transmission(capture=index)
        seeds["capture_%d_classic_chardev" % index] = transmission(capture=index,
                                                                  mode="classic_any", chardev=True)
        for d in ["spike", "dropout", "joined", "leader"]:
            seeds["capture_%d_%s" % (index, d)] = transmission(capture=index, distortion=d,
                                                               where=0x1234, size=0x60)
    return seeds


def counting(n, first=0x40):
    return [(first + 7 * i) & 0xFF for i in range(n)]


SEEDS = {
    "tavisend_args": {
        "nec": b"\0" + argv("tavisend", "18", "1", "00", "FF", "5A", "A5"),
        "sirc_port_13": b"\0" + argv("tavisend", "13", "2", "15", "01"),
        "release": b"\0" + argv("tavisend", "18", "-1"),
        "release_fails": b"\1" + argv("tavisend", "18", "-1", "01", "zz"),
        "unsupported_port": b"\0" + argv("tavisend", "5", "0", "01", "02"),
        "unsupported_mode": b"\0" + argv("tavisend", "18", "3", "01", "80"),
        "data_forms": b"\0" + argv("tavisend", "18", "0", "aB", "123", "0x12", "7", "g1", ""),
        "thirty_two_bytes": b"\0" + argv("tavisend", "18", "0", *["%02X" % i for i in range(32)]),
        "clamped": b"\0" + argv("tavisend", "99999999999", "-4294967297", "01", "02"),
        "no_arguments": b"\0" + argv("tavisend"),
        "no_program_name": b"\0",
        "empty_program_name": b"\0" + argv("", "18"),
        "help": b"\0" + argv("tavisend", "--help"),
        "version": b"\0" + argv("tavisend", "--version"),
        "one_byte": b"\0" + argv("tavisend", "18", "1", "0x12", "34"),
        "setup_fails": b"\4" + argv("tavisend", "18", "0", "01", "80"),
        "stdout_full": b"\x08" + argv("tavisend", "18", "2", "15", "01"),
        "release_stdout_full": b"\x08" + argv("tavisend", "18", "-1"),
        "raw": b"\0" + argv("tavisend", "18", "raw", "+9000", "-4500", "+560"),
        "raw_frames_carrier": b"\0" + argv("tavisend", "--carrier=36000", "-d", "33", "18", "raw",
                                           "500 500 500", "gap", "30000", "carrier", "56000",
                                           "raw", "1000"),
        "protocol_frames": b"\0" + argv("tavisend", "13", "NEC", "04", "FB", "08", "F7", "gap",
                                        "40120", "nec-repeat"),
        "raw_refused": b"\0" + argv("tavisend", "18", "raw", "+9000", "+4500"),
        "option_without_value": b"\0" + argv("tavisend", "-c"),
        "option_twice": b"\0" + argv("tavisend", "-c", "36000", "--carrier=40000", "18", "raw",
                                     "1"),
        "file_missing": b"\0" + argv("tavisend", "--file", "/nonexistent/x", "18"),
        "stdin_empty": b"\0" + argv("tavisend", "-f", "-", "18"),
        "end_of_options_release": b"\0" + argv("tavisend", "--", "18", "-1"),
        "raw_setup_fails": b"\4" + argv("tavisend", "18", "raw", "100"),
        "raw_stdout_full": b"\x08" + argv("tavisend", "18", "raw", "100", "200", "300"),
        "mistyped_protocol": b"\0" + argv("tavisend", "17", "samsung", "07", "07", "02", "FD"),
        "echo_pasted_back": b"\0" + argv("tavisend", "18", "carrier", "38000", "duty", "50",
                                         "raw", "+9000", "-4500", "+560"),
        "options_after_the_port": b"\0" + argv("tavisend", "18", "raw", "500", "-d", "33", "500",
                                               "--carrier=36000", "500"),
        "unknown_option": b"\0" + argv("tavisend", "--flie", "ac.txt", "17"),
        "help_among_others": b"\0" + argv("tavisend", "18", "-1", "--help"),
        "short_mark": b"\0" + argv("tavisend", "18", "raw", "560", "560", "9"),
        "stream": b"\0" + argv("tavisend", "--stream", "18"),
        "stream_with_carrier_full": b"\x08" + argv("tavisend", "-c", "36000", "--stream", "18"),
        "stream_and_file": b"\0" + argv("tavisend", "--stream", "-f", "-", "18"),
        "list_stdin": b"\0" + argv("tavisend", "--file", "-", "--list"),
        "list_with_port": b"\0" + argv("tavisend", "-l", "--file=/nonexistent/x", "18"),
    },
    "tavirecv_args": {
        "auto": b"\0\0" + argv("tavirecv", "18"),
        "aeha": b"\0\0" + argv("tavirecv", "18", "0", "1"),
        "nec_exported": b"\1\0" + argv("tavirecv", "27", "1"),
        "sirc": b"\0\0" + argv("tavirecv", "18", "2"),
        "wait_0": b"\0\0" + argv("tavirecv", "18", "255", "0"),
        "release": b"\0\0" + argv("tavirecv", "18", "-1", "x"),
        "unsupported_port": b"\0\0" + argv("tavirecv", "5", "-1"),
        "unsupported_value": b"\0\0" + argv("tavirecv", "18", "254"),
        "export_fails": b"\2\0" + argv("tavirecv", "18"),
        "direction_late": b"\x20\0" + argv("tavirecv", "18", "255", "1"),
        "direction_late_no_wait": b"\x20\0" + argv("tavirecv", "11"),
        "port_vanishes": b"\0\x0d" + argv("tavirecv", "18", "255", "1"),
        "text_not_a_number": b"\0\x03" + argv("tavirecv", "18", "255", "0"),
        "four_arguments": b"\0\0" + argv("tavirecv", "18", "255", "1", "1"),
        # Second byte, bits 5-6: layout legacy, pi0-3, pi4, pi5; bit 7: no gpio utility.
        "pi5_exported": b"\1\x60" + argv("tavirecv", "18", "1"),
        "pi0_3_export": b"\0\x20" + argv("tavirecv", "27", "255", "1"),
        "pi4_direction_fails": b"\4\x40" + argv("tavirecv", "18"),
        "pi4_pinctrl_only": b"\0\xc0" + argv("tavirecv", "18", "0"),
        "no_pull_utility": b"\0\x80" + argv("tavirecv", "18", "2", "1"),
        "empty_program_name": b"\0\0" + argv("", "18", "0", "1", "2"),
        "help": b"\0\0" + argv("tavirecv", "-h"),
        "version": b"\0\0" + argv("tavirecv", "--version"),
        "all": b"\0\0" + argv("tavirecv", "--all", "18"),
        "all_nec_exported": b"\1\0" + argv("tavirecv", "-a", "27", "1"),
        "raw": b"\0\0" + argv("tavirecv", "--raw", "18", "1"),
        "one_frame_raw": b"\0\0" + argv("tavirecv", "18", "RAW"),
        "one_frame_protocol": b"\0\0" + argv("tavirecv", "18", "rc5", "1"),
        "all_negative_wait": b"\0\0" + argv("tavirecv", "--all", "18", "-1"),
        "all_no_wait_time": b"\0\0" + argv("tavirecv", "--all", "18", "0"),
        "all_value_and_wait": b"\0\0" + argv("tavirecv", "--all", "18", "255", "1"),
        "all_and_raw": b"\0\0" + argv("tavirecv", "-a", "-r", "18"),
        "end_of_options": b"\0\0" + argv("tavirecv", "--", "18", "1"),
        "all_port_vanishes": b"\0\x0d" + argv("tavirecv", "--all", "18", "1"),
        "raw_held_low": b"\0\x03" + argv("tavirecv", "-r", "18", "1"),
        # The learning and watching modes' options, refused before a run.
        "learn_and_all": b"\0\0" + argv("tavirecv", "--learn", "remote.ir", "-a", "18", "Power"),
        "learn_without_file": b"\0\0" + argv("tavirecv", "-l"),
        "carrier_without_learn": b"\0\0" + argv("tavirecv", "--carrier=38000", "18"),
        "names_without_watch": b"\0\0" + argv("tavirecv", "-n", "remote.ir", "--raw", "18"),
        "watch_twice": b"\0\0" + argv("tavirecv", "-w", "--watch", "18"),
        # The line through the character device: free, or held by sysfs.
        "chardev_nec": b"\0\0" + argv("tavirecv", "--chardev", "18", "1", "1"),
        "chardev_pi5": b"\0\x60" + argv("tavirecv", "--chardev", "27", "255", "1"),
        "chardev_exported": b"\1\0" + argv("tavirecv", "--chardev", "18", "0"),
        "chardev_release": b"\1\0" + argv("tavirecv", "--chardev", "18", "-1"),
        "chardev_help": b"\0\0" + argv("tavirecv", "--chardev", "--help"),
        "chardev_all": b"\0\0" + argv("tavirecv", "-a", "--chardev", "18", "1"),
        "chardev_raw": b"\0\0" + argv("tavirecv", "--chardev", "--raw", "18", "1"),
        "all_after_the_port": b"\0\0" + argv("tavirecv", "18", "--all", "1"),
        "mistyped_value": b"\0\0" + argv("tavirecv", "18", "samsung", "1"),
        "unknown_option": b"\0\0" + argv("tavirecv", "--al", "18", "2"),
        "version_among_others": b"\0\0" + argv("tavirecv", "18", "--version"),
        "all_word_as_wait": b"\0\0" + argv("tavirecv", "--all", "18", "nec"),
    },
    "hex_digit": {
        "digits": b"0123456789abcdefABCDEF/:@G`g\0\xff",
        "wide": struct.pack("<4i", 0x130, -1, 0x41 + 0x100, 2**31 - 1),
    },
    "decoder": {
        "aeha": decoder_input(32, 255, AEHA),
        "aeha_named": decoder_input(32, 0, AEHA),
        "nec": decoder_input(32, 255, NEC),
        "nec_named": decoder_input(32, 1, NEC),
        "sirc": decoder_input(32, 255, SIRC),
        "sirc_two_byte_buffer": decoder_input(2, 2, SIRC),
        "aeha_three_byte_buffer": decoder_input(3, 0, AEHA),
        "other_mode": decoder_input(32, 5, AEHA, fill=0xA5),
        "one_byte_buffer": decoder_input(1, 255, AEHA),
        "port_vanishes": decoder_input(32, 255, NEC, faults=1, vanish=200),
        "empty_samples": decoder_input(32, 255, AEHA, faults=2, empty=3),
        "sent_aeha": sent_frame(0, [0x12, 0x34, 0x04, 0x80], recognise=True),
        "sent_aeha_31_bytes": sent_frame(0, counting(31), valid=True, sample_byte=30,
                                         jitter=bytes(range(0, 256, 3))),
        "sent_aeha_33_bytes": sent_frame(0, counting(33), recognise=True, valid=True),
        "sent_nec": sent_frame(1, [0x04, 0xFB, 0x08, 0xF7], stretch=200,
                               jitter=bytes(range(255, 0, -5))),
        "sent_nec_33_bytes": sent_frame(1, counting(33), valid=True),
        "sent_nec_zero_address": sent_frame(1, [0x00, 0x00, 0x12, 0xED], recognise=True),
        "sent_sirc": sent_frame(2, [0x15, 0x01], recognise=True, start=77, stretch=0),
        "sent_sirc_4_bytes": sent_frame(2, [0x15, 0x01, 0x02, 0x03]),
        # One glitch each, in a frame that would come back.
        **{
            "glitch_%s_%s" % (name, glitch): sent_frame(fmt, data, recognise=True, glitch=glitch,
                                                        where=where)
            for name, fmt, data in [("aeha", 0, [0x12, 0x34, 0x04, 0x80]),
                                    ("nec", 1, [0x00, 0xFF, 0x5A, 0xA5]),
                                    ("sirc", 2, [0x15, 0x01])]
            for glitch, where in [("dropped_mark", 0x5000), ("short_pulse", 0x6100),
                                  ("extra_mark", 0x3300), ("short_dropout", 0x2200),
                                  ("blocked_beam", 0x4400), ("trailing_burst", 0x1000)]
        },
        **transmission_seeds(),
    },
}


def main():
    for target, seeds in SEEDS.items():
        directory = CORPUS / target
        directory.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (directory / name).write_bytes(data)


if __name__ == "__main__":
    main()

# SPDX-License-Identifier: AGPL-3.0-or-later
# Writes a tiny voice folder for the speech tests: a model with the inputs of the real voice model, its
# vocabulary, small lexicons and style tables. Run with Debian's /usr/bin/python3 (python3-onnx).
import argparse
import json
import os
import struct

import onnx
from onnx import TensorProto, helper

STYLE_ROWS = 510
STYLE_WIDTH = 256

# Phoneme symbols of the test lexicons, with ids; "ʤ" stands for a two-symbol key the program must ignore.
VOCABULARY = {
    " ": 16, ".": 4, ",": 3, "!": 5, "?": 6,
    "a": 43, "b": 44, "d": 46, "e": 47, "f": 48, "h": 50, "i": 51, "j": 52, "k": 53, "l": 54, "m": 55,
    "n": 56, "o": 57, "p": 58, "s": 61, "t": 62, "u": 63, "v": 64, "w": 65, "z": 68,
    "A": 24, "I": 31, "O": 35, "W": 39, "Y": 41,
    "ɑ": 69, "ɔ": 76, "ə": 83, "ɛ": 86, "ɜ": 87, "ɡ": 92, "ɪ": 102, "ɹ": 123, "ʃ": 131, "ʊ": 135,
    "ʌ": 138, "θ": 119, "æ": 72, "ˈ": 156, "ˌ": 157, "tʃ": 999,
}

GOLD = {
    "A": "ˈA", "B": "bˈi", "C": "sˈi", "D": "dˈi", "E": "ˈi", "F": "ˈɛf", "G": "ʤˈi", "H": "ˈAʧ", "I": "ˈI",
    "J": "ʤˈA", "K": "kˈA", "L": "ˈɛl", "M": "ˈɛm", "N": "ˈɛn", "O": "ˈO", "P": "pˈi", "Q": "kjˈu", "R": "ˈɑɹ",
    "S": "ˈɛs", "T": "tˈi", "U": "jˈu", "V": "vˈi", "W": "dˈʌbəlju", "X": "ˈɛks", "Y": "wˈI", "Z": "zˈi",
    "am": "ˈæm", "to": "tˈu", "hello": "həlˈO", "world": "wˈɜɹld", "the": "ðə", "cat": "kˈæt", "sat": "sˈæt",
    "first": "fˈɜɹst", "second": "sˈɛkənd", "text": "tˈɛkst", "one": "wˈʌn", "two": "tˈu", "is": "ˈɪz",
    "here": "hˈɪɹ", "sentence": "sˈɛntəns",
}

SILVER = {"voice": "vˈYs", "test": "tˈɛst"}


def make_model(path, kind, int32_speed, float16_output):
    speed_type = TensorProto.INT32 if int32_speed else TensorProto.FLOAT
    inputs = [
        helper.make_tensor_value_info("tokens", TensorProto.INT64, [1, "n"]),
        helper.make_tensor_value_info("style", TensorProto.FLOAT, [1, STYLE_WIDTH]),
        helper.make_tensor_value_info("speed", speed_type, [1]),
    ]
    nodes = [
        helper.make_node("Cast", ["speed"], ["speed_f"], to=TensorProto.FLOAT),
        helper.make_node("Constant", [], ["flat"], value=helper.make_tensor("flat_v", TensorProto.INT64, [1], [-1])),
        helper.make_node("Reshape", ["tokens", "flat"], ["ids"]),
        helper.make_node("Cast", ["ids"], ["ids_f"], to=TensorProto.FLOAT),
    ]
    if kind == "echo":
        # The ids times the speed, then the sum of the style row: the test reads chunks, rows and speeds back.
        nodes += [
            helper.make_node("Mul", ["ids_f", "speed_f"], ["scaled"]),
            helper.make_node("ReduceSum", ["style"], ["style_sum"], keepdims=0),
            helper.make_node("Reshape", ["style_sum", "flat"], ["style_flat"]),
            helper.make_node("Concat", ["scaled", "style_flat"], ["audio"], axis=0),
        ]
    else:
        # A 440 Hz sine with as many samples as there are ids.
        nodes += [
            helper.make_node("Shape", ["ids"], ["count"]),
            helper.make_node("Cast", ["count"], ["count_f"], to=TensorProto.FLOAT),
            helper.make_node("Constant", [], ["zero"], value=helper.make_tensor("zero_v", TensorProto.FLOAT, [], [0.0])),
            helper.make_node("Constant", [], ["one"], value=helper.make_tensor("one_v", TensorProto.FLOAT, [], [1.0])),
            helper.make_node("Constant", [], ["index0"], value=helper.make_tensor("index0_v", TensorProto.INT64, [], [0])),
            helper.make_node("Gather", ["count_f", "index0"], ["limit"], axis=0),
            helper.make_node("Range", ["zero", "limit", "one"], ["steps"]),
            helper.make_node("Constant", [], ["omega"],
                             value=helper.make_tensor("omega_v", TensorProto.FLOAT, [], [2 * 3.14159265 * 440 / 24000])),
            helper.make_node("Mul", ["steps", "omega"], ["phase"]),
            helper.make_node("Sin", ["phase"], ["sine"]),
            helper.make_node("Constant", [], ["half"], value=helper.make_tensor("half_v", TensorProto.FLOAT, [], [0.5])),
            helper.make_node("Mul", ["sine", "half"], ["audio"]),
        ]
    output_type = TensorProto.FLOAT
    output_name = "audio"
    if float16_output:
        nodes.append(helper.make_node("Cast", ["audio"], ["audio16"], to=TensorProto.FLOAT16))
        output_type = TensorProto.FLOAT16
        output_name = "audio16"
    outputs = [helper.make_tensor_value_info(output_name, output_type, ["samples"])]
    graph = helper.make_graph(nodes, "test-voice", inputs, outputs)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, path)


def write_style(path, size):
    data = bytearray()
    for row in range(STYLE_ROWS):
        data += struct.pack("<f", row / 256.0) * STYLE_WIDTH
    if size < len(data):
        data = data[:size]
    else:
        data += bytes(size - len(data))
    with open(path, "wb") as file:
        file.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("folder")
    parser.add_argument("--model", choices=["echo", "tone"], default="echo")
    parser.add_argument("--int32-speed", action="store_true")
    parser.add_argument("--float16-output", action="store_true")
    arguments = parser.parse_args()

    folder = arguments.folder
    os.makedirs(os.path.join(folder, "voices"), exist_ok=True)
    make_model(os.path.join(folder, "kokoro.onnx"), arguments.model, arguments.int32_speed, arguments.float16_output)
    for name, content in (("vocab.json", VOCABULARY), ("us_gold.json", GOLD), ("us_silver.json", SILVER)):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as file:
            json.dump(content, file, ensure_ascii=False)
    write_style(os.path.join(folder, "voices", "af_heart.bin"), STYLE_ROWS * STYLE_WIDTH * 4)
    # A voice file that is no style table of this model.
    write_style(os.path.join(folder, "voices", "af_bella.bin"), STYLE_ROWS * STYLE_WIDTH * 4 - 4)


if __name__ == "__main__":
    main()

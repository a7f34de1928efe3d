// The manifest text of document_sample::make(), checked in so that any change of the written
// format shows in review.
#pragma once

#include <string_view>

// Exact text, indent and member order included, with no newline at the end. As a raw string it
// keeps the backslash n in "Hello\nWorld" as a JSON escape; the decoded newline counts in the text
// lengths, so the runs of 6 and 5 add up to the paragraph's 11. Layer 1001 alone has members such
// as blend_if, knockout and excluded_channels, and the other layers show the record without them.
// Some values refer to others and must change together: clipping_path names "Path 1",
// last_applied_comp is the comp with id 3, and the pattern fill uses "pattern-1".
inline constexpr std::string_view kDocumentFixture = R"json({
  "format_version": 1,
  "generator": "corvanthel-format 1.1.2",
  "document": {
    "id": 500,
    "name": "Sample",
    "size": {
      "width": 600,
      "height": 400
    },
    "resolution_dpi": 300.0,
    "mode": "Rgb",
    "depth": "U8",
    "icc_profile": "156b17831af3bbca162dbf75859fd761430282cc8d328c5149f5dc9ad36f7e92",
    "layers": [
      {
        "id": 1001,
        "name": "Background",
        "visible": true,
        "locks": {
          "transparency": true,
          "pixels": false,
          "position": true,
          "artboard": false,
          "all": false
        },
        "blend": "Normal",
        "opacity": 1.0,
        "fill_opacity": 1.0,
        "clipped": false,
        "mask": {
          "surface": {
            "format": {
              "mode": "Grayscale",
              "sample": "U8",
              "alpha": false
            },
            "default": "00",
            "tiles": [
              {
                "tx": 0,
                "ty": 0,
                "hash": "3b56ba03b7c33e910f46af76a9bbfc718c28edeb46b9e868847ee0d9474a1fae"
              }
            ]
          },
          "enabled": true,
          "linked": false,
          "density": 0.75,
          "feather": 2.5
        },
        "vector_mask": null,
        "effects": {
          "enabled": true,
          "items": [
            {
              "ColorOverlay": {
                "common": {
                  "enabled": true,
                  "blend": "Multiply",
                  "opacity": 0.5
                },
                "color": {
                  "mode": "Rgb",
                  "c": [
                    1.0,
                    0.0,
                    0.0,
                    0.0
                  ],
                  "alpha": 1.0
                }
              }
            }
          ],
          "psd_raw": "e92ac54c77bf3f0207c8b4132a8e2fb4ac536380f3b14f8a61ad81226c9bda75",
          "reference": [
            3.0,
            4.0
          ]
        },
        "label": "Violet",
        "content": {
          "kind": "raster",
          "surface": {
            "format": {
              "mode": "Rgb",
              "sample": "U8",
              "alpha": true
            },
            "default": "00000000",
            "tiles": [
              {
                "tx": 0,
                "ty": 0,
                "hash": "1e6a4370dbc7d5afb3dc6831f34e664f720b2f2b5a82533df9c205d8bfeafd89"
              },
              {
                "tx": 1,
                "ty": 0,
                "hash": "bc891d8462510b71b220815f83dddaf647f631686fbbf7567b71e19f7ce7a68b"
              }
            ]
          }
        },
        "psd_blocks": [
          [
            "6c736374",
            "18630f2d1d31576b507f1fec51cfb5b20a464ac15e922d6cee6f4eb2d6a550a1"
          ]
        ],
        "psd_id": 7,
        "fill_cache": null,
        "link_group": 42,
        "excluded_channels": 2,
        "blend_if": {
          "ranges": [
            [
              {
                "black": [
                  0,
                  0
                ],
                "white": [
                  255,
                  255
                ]
              },
              {
                "black": [
                  0,
                  0
                ],
                "white": [
                  255,
                  255
                ]
              }
            ],
            [
              {
                "black": [
                  10,
                  20
                ],
                "white": [
                  200,
                  255
                ]
              },
              {
                "black": [
                  0,
                  0
                ],
                "white": [
                  255,
                  255
                ]
              }
            ]
          ]
        },
        "knockout": "Deep",
        "blend_clipped": false,
        "blend_interior": true,
        "mask_hides_effects": true,
        "vector_mask_hides_effects": true,
        "video": null
      },
      {
        "id": 1006,
        "name": "Artboard 1",
        "visible": true,
        "locks": {
          "transparency": false,
          "pixels": false,
          "position": false,
          "artboard": false,
          "all": false
        },
        "blend": "Normal",
        "opacity": 1.0,
        "fill_opacity": 1.0,
        "clipped": false,
        "mask": null,
        "vector_mask": null,
        "effects": {
          "enabled": true,
          "items": [],
          "psd_raw": null,
          "reference": null
        },
        "label": "None",
        "content": {
          "kind": "group",
          "children": [
            {
              "id": 1002,
              "name": "Invert",
              "visible": true,
              "locks": {
                "transparency": false,
                "pixels": false,
                "position": false,
                "artboard": false,
                "all": false
              },
              "blend": "Normal",
              "opacity": 1.0,
              "fill_opacity": 1.0,
              "clipped": true,
              "mask": null,
              "vector_mask": null,
              "effects": {
                "enabled": true,
                "items": [],
                "psd_raw": null,
                "reference": null
              },
              "label": "None",
              "content": {
                "kind": "adjustment",
                "adjustment": "Invert"
              },
              "psd_blocks": [],
              "psd_id": null,
              "fill_cache": null,
              "link_group": null,
              "video": null
            },
            {
              "id": 1005,
              "name": "Brightness",
              "visible": true,
              "locks": {
                "transparency": false,
                "pixels": false,
                "position": false,
                "artboard": false,
                "all": false
              },
              "blend": "Normal",
              "opacity": 1.0,
              "fill_opacity": 1.0,
              "clipped": false,
              "mask": null,
              "vector_mask": null,
              "effects": {
                "enabled": true,
                "items": [],
                "psd_raw": null,
                "reference": null
              },
              "label": "None",
              "content": {
                "kind": "adjustment",
                "adjustment": {
                  "BrightnessContrast": {
                    "brightness": 10.0,
                    "contrast": -5.0,
                    "legacy": false
                  }
                }
              },
              "psd_blocks": [],
              "psd_id": null,
              "fill_cache": null,
              "link_group": null,
              "video": null
            },
            {
              "id": 1004,
              "name": "Inner",
              "visible": true,
              "locks": {
                "transparency": false,
                "pixels": false,
                "position": false,
                "artboard": false,
                "all": false
              },
              "blend": "PassThrough",
              "opacity": 1.0,
              "fill_opacity": 1.0,
              "clipped": false,
              "mask": null,
              "vector_mask": null,
              "effects": {
                "enabled": true,
                "items": [],
                "psd_raw": null,
                "reference": null
              },
              "label": "None",
              "content": {
                "kind": "group",
                "children": [
                  {
                    "id": 1003,
                    "name": "Posterize",
                    "visible": true,
                    "locks": {
                      "transparency": false,
                      "pixels": false,
                      "position": false,
                      "artboard": false,
                      "all": false
                    },
                    "blend": "Normal",
                    "opacity": 0.5,
                    "fill_opacity": 1.0,
                    "clipped": false,
                    "mask": null,
                    "vector_mask": null,
                    "effects": {
                      "enabled": true,
                      "items": [],
                      "psd_raw": null,
                      "reference": null
                    },
                    "label": "None",
                    "content": {
                      "kind": "adjustment",
                      "adjustment": {
                        "Posterize": {
                          "levels": 5
                        }
                      }
                    },
                    "psd_blocks": [],
                    "psd_id": null,
                    "fill_cache": null,
                    "link_group": null,
                    "video": null
                  }
                ],
                "expanded": false,
                "artboard": null
              },
              "psd_blocks": [],
              "psd_id": null,
              "fill_cache": null,
              "link_group": null,
              "video": null
            }
          ],
          "expanded": true,
          "artboard": {
            "rect": {
              "x0": 0,
              "y0": 0,
              "x1": 300,
              "y1": 200
            },
            "background": "white",
            "preset": "Custom"
          },
          "divider_blocks": [
            [
              "6c73646b",
              "ec330bbff65c9825a2f2bc6c22c919a95c59e1ea089e4ce050445b7f3bf1efa9"
            ]
          ]
        },
        "psd_blocks": [],
        "psd_id": null,
        "fill_cache": null,
        "link_group": null,
        "video": null
      },
      {
        "id": 1007,
        "name": "Solid",
        "visible": true,
        "locks": {
          "transparency": false,
          "pixels": false,
          "position": false,
          "artboard": false,
          "all": false
        },
        "blend": "Normal",
        "opacity": 1.0,
        "fill_opacity": 1.0,
        "clipped": false,
        "mask": null,
        "vector_mask": null,
        "effects": {
          "enabled": true,
          "items": [],
          "psd_raw": null,
          "reference": null
        },
        "label": "None",
        "content": {
          "kind": "fill",
          "fill": {
            "Solid": {
              "mode": "Rgb",
              "c": [
                1.0,
                0.0,
                0.0,
                0.0
              ],
              "alpha": 1.0
            }
          }
        },
        "psd_blocks": [],
        "psd_id": null,
        "fill_cache": {
          "fill": {
            "Solid": {
              "mode": "Rgb",
              "c": [
                1.0,
                0.0,
                0.0,
                0.0
              ],
              "alpha": 1.0
            }
          },
          "surface": {
            "format": {
              "mode": "Rgb",
              "sample": "U8",
              "alpha": true
            },
            "default": "00000000",
            "tiles": [
              {
                "tx": 0,
                "ty": 0,
                "hash": "35901622e2d79ecd0802723411b8bf76d3e4cce3fad37a3d51807dbb380975b7"
              }
            ]
          }
        },
        "link_group": null,
        "video": null
      },
      {
        "id": 1008,
        "name": "Gradient",
        "visible": true,
        "locks": {
          "transparency": false,
          "pixels": false,
          "position": false,
          "artboard": false,
          "all": false
        },
        "blend": "Normal",
        "opacity": 1.0,
        "fill_opacity": 1.0,
        "clipped": false,
        "mask": null,
        "vector_mask": null,
        "effects": {
          "enabled": true,
          "items": [],
          "psd_raw": null,
          "reference": null
        },
        "label": "None",
        "content": {
          "kind": "fill",
          "fill": {
            "Gradient": {
              "stops": [
                [
                  0.0,
                  {
                    "mode": "Rgb",
                    "c": [
                      1.0,
                      0.0,
                      0.0,
                      0.0
                    ],
                    "alpha": 1.0
                  }
                ],
                [
                  1.0,
                  {
                    "mode": "Grayscale",
                    "c": [
                      1.0,
                      0.0,
                      0.0,
                      0.0
                    ],
                    "alpha": 1.0
                  }
                ]
              ],
              "angle": 0.0,
              "scale": 1.0,
              "style": "Radial",
              "reverse": false,
              "opacity_stops": [
                [
                  0.0,
                  1.0
                ],
                [
                  1.0,
                  0.25
                ]
              ],
              "midpoints": [
                0.4
              ],
              "offset": [
                0.0,
                0.0
              ],
              "dither": false,
              "align": true
            }
          }
        },
        "psd_blocks": [],
        "psd_id": null,
        "fill_cache": null,
        "link_group": null,
        "video": null
      },
      {
        "id": 1009,
        "name": "Pattern",
        "visible": true,
        "locks": {
          "transparency": false,
          "pixels": false,
          "position": false,
          "artboard": false,
          "all": false
        },
        "blend": "Normal",
        "opacity": 1.0,
        "fill_opacity": 1.0,
        "clipped": false,
        "mask": null,
        "vector_mask": null,
        "effects": {
          "enabled": true,
          "items": [],
          "psd_raw": null,
          "reference": null
        },
        "label": "None",
        "content": {
          "kind": "fill",
          "fill": {
            "Pattern": {
              "name": "Dots",
              "scale": 1.0,
              "id": "pattern-1",
              "angle": 0.0,
              "link": true,
              "phase": [
                0.0,
                0.0
              ]
            }
          }
        },
        "psd_blocks": [],
        "psd_id": null,
        "fill_cache": null,
        "link_group": null,
        "video": null
      },
      {
        "id": 1010,
        "name": "Shape",
        "visible": true,
        "locks": {
          "transparency": false,
          "pixels": false,
          "position": false,
          "artboard": false,
          "all": false
        },
        "blend": "Normal",
        "opacity": 1.0,
        "fill_opacity": 1.0,
        "clipped": false,
        "mask": null,
        "vector_mask": {
          "path": {
            "subpaths": [
              {
                "closed": true,
                "knots": [
                  {
                    "anchor": {
                      "x": 0.0,
                      "y": 0.0
                    },
                    "in_ctrl": {
                      "x": 0.0,
                      "y": 0.0
                    },
                    "out_ctrl": {
                      "x": 0.5,
                      "y": 0.0
                    },
                    "smooth": false
                  },
                  {
                    "anchor": {
                      "x": 20.0,
                      "y": 0.0
                    },
                    "in_ctrl": {
                      "x": 20.0,
                      "y": 0.0
                    },
                    "out_ctrl": {
                      "x": 20.5,
                      "y": 0.0
                    },
                    "smooth": false
                  },
                  {
                    "anchor": {
                      "x": 20.0,
                      "y": 20.0
                    },
                    "in_ctrl": {
                      "x": 20.0,
                      "y": 20.0
                    },
                    "out_ctrl": {
                      "x": 20.5,
                      "y": 20.0
                    },
                    "smooth": false
                  }
                ],
                "op": "Combine"
              }
            ],
            "fill_rule": "NonZero",
            "inverted": false
          },
          "enabled": true,
          "linked": false,
          "density": 0.5,
          "feather": 1.0
        },
        "effects": {
          "enabled": true,
          "items": [],
          "psd_raw": null,
          "reference": null
        },
        "label": "None",
        "content": {
          "kind": "shape",
          "fill": {
            "Solid": {
              "mode": "Grayscale",
              "c": [
                0.5,
                0.0,
                0.0,
                0.0
              ],
              "alpha": 1.0
            }
          },
          "cache": {
            "format": {
              "mode": "Rgb",
              "sample": "U8",
              "alpha": true
            },
            "default": "00000000",
            "tiles": [
              {
                "tx": 0,
                "ty": 0,
                "hash": "d9e41c8e7ca7ee620bda0eaffa38c43131bfa91b807e185f25347930b98b0d9b"
              }
            ]
          },
          "psd_raw": "f07300586565f3443fb4372e2b3505259def92be19646dc6d654353d43ca6274",
          "path": {
            "subpaths": [
              {
                "closed": true,
                "knots": [
                  {
                    "anchor": {
                      "x": 10.0,
                      "y": 10.0
                    },
                    "in_ctrl": {
                      "x": 10.0,
                      "y": 10.0
                    },
                    "out_ctrl": {
                      "x": 10.5,
                      "y": 10.0
                    },
                    "smooth": false
                  },
                  {
                    "anchor": {
                      "x": 60.0,
                      "y": 10.0
                    },
                    "in_ctrl": {
                      "x": 60.0,
                      "y": 10.0
                    },
                    "out_ctrl": {
                      "x": 60.5,
                      "y": 10.0
                    },
                    "smooth": false
                  },
                  {
                    "anchor": {
                      "x": 60.0,
                      "y": 60.0
                    },
                    "in_ctrl": {
                      "x": 60.0,
                      "y": 60.0
                    },
                    "out_ctrl": {
                      "x": 60.5,
                      "y": 60.0
                    },
                    "smooth": false
                  }
                ],
                "op": "Combine"
              }
            ],
            "fill_rule": "NonZero",
            "inverted": false
          },
          "stroke": {
            "width": 3.0,
            "paint": {
              "Solid": {
                "mode": "Rgb",
                "c": [
                  1.0,
                  0.0,
                  0.0,
                  0.0
                ],
                "alpha": 1.0
              }
            },
            "opacity": 1.0,
            "align": "Center",
            "cap": "Butt",
            "join": "Miter",
            "miter_limit": 4.0,
            "dashes": [
              2.0,
              1.0
            ],
            "dash_offset": 0.0
          },
          "live": {
            "kind": "rect",
            "rect": [
              10.0,
              10.0,
              50.0,
              50.0
            ],
            "radii": [
              4.0,
              4.0,
              0.0,
              0.0
            ]
          }
        },
        "psd_blocks": [],
        "psd_id": null,
        "fill_cache": null,
        "link_group": null,
        "video": null
      },
      {
        "id": 1011,
        "name": "Text",
        "visible": true,
        "locks": {
          "transparency": false,
          "pixels": false,
          "position": false,
          "artboard": false,
          "all": false
        },
        "blend": "Normal",
        "opacity": 1.0,
        "fill_opacity": 1.0,
        "clipped": false,
        "mask": null,
        "vector_mask": null,
        "effects": {
          "enabled": true,
          "items": [],
          "psd_raw": null,
          "reference": null
        },
        "label": "None",
        "content": {
          "kind": "text",
          "text": "Hello\nWorld",
          "font_family": "Serif",
          "size_pt": 24.0,
          "color": {
            "mode": "Rgb",
            "c": [
              1.0,
              0.0,
              0.0,
              0.0
            ],
            "alpha": 1.0
          },
          "transform": {
            "m": [
              1.0,
              0.0,
              0.0,
              1.0,
              20.0,
              30.0
            ]
          },
          "cache": null,
          "psd_raw": "493122465211630bc25280bee6fc48c439e3ad31007c14ecd26d2549229d3607",
          "runs": [
            {
              "len": 6,
              "style": {
                "font_family": "Serif",
                "font_style": "",
                "postscript_name": null,
                "weight": 700,
                "italic": false,
                "size_pt": 12.0,
                "color": {
                  "mode": "Rgb",
                  "c": [
                    0.0,
                    0.0,
                    0.0,
                    0.0
                  ],
                  "alpha": 1.0
                },
                "tracking": 0.0,
                "leading_pt": null,
                "baseline_shift_pt": 0.0,
                "horizontal_scale": 1.0,
                "vertical_scale": 1.0,
                "underline": false,
                "strikethrough": false,
                "faux_bold": false,
                "faux_italic": false,
                "kerning": "Metrics",
                "kern": 0.0,
                "caps": "Normal",
                "position": "Normal",
                "ligatures": true,
                "discretionary_ligatures": false,
                "features": [],
                "variations": [],
                "language": null
              }
            },
            {
              "len": 5,
              "style": {
                "font_family": "",
                "font_style": "",
                "postscript_name": null,
                "weight": 400,
                "italic": false,
                "size_pt": 12.0,
                "color": {
                  "mode": "Rgb",
                  "c": [
                    0.0,
                    0.0,
                    0.0,
                    0.0
                  ],
                  "alpha": 1.0
                },
                "tracking": 0.0,
                "leading_pt": null,
                "baseline_shift_pt": 0.0,
                "horizontal_scale": 1.0,
                "vertical_scale": 1.0,
                "underline": false,
                "strikethrough": false,
                "faux_bold": false,
                "faux_italic": false,
                "kerning": "Metrics",
                "kern": 0.0,
                "caps": "Normal",
                "position": "Normal",
                "ligatures": true,
                "discretionary_ligatures": false,
                "features": [],
                "variations": [],
                "language": null
              }
            }
          ],
          "paragraphs": [
            {
              "len": 11,
              "style": {
                "align": "Left",
                "first_line_indent_pt": 0.0,
                "start_indent_pt": 0.0,
                "end_indent_pt": 0.0,
                "space_before_pt": 0.0,
                "space_after_pt": 0.0,
                "auto_leading": 1.2,
                "direction": "Auto",
                "hyphenate": false,
                "every_line_composer": true
              }
            }
          ],
          "shape": {
            "Box": {
              "x": 0.0,
              "y": 0.0,
              "width": 200.0,
              "height": 100.0
            }
          },
          "orientation": "Vertical",
          "antialias": "Crisp",
          "warp": {
            "style": "warpArc",
            "value": 50.0,
            "horizontal_distortion": 0.0,
            "vertical_distortion": 0.0,
            "horizontal": true
          },
          "path": {
            "segments": [
              [
                [
                  0.0,
                  0.0
                ],
                [
                  1.0,
                  0.0
                ],
                [
                  2.0,
                  1.0
                ],
                [
                  3.0,
                  1.0
                ]
              ]
            ],
            "closed": false,
            "start": 0.0
          }
        },
        "psd_blocks": [],
        "psd_id": null,
        "fill_cache": null,
        "link_group": null,
        "video": null
      },
      {
        "id": 1012,
        "name": "Smart",
        "visible": true,
        "locks": {
          "transparency": false,
          "pixels": false,
          "position": false,
          "artboard": false,
          "all": false
        },
        "blend": "Normal",
        "opacity": 1.0,
        "fill_opacity": 1.0,
        "clipped": false,
        "mask": null,
        "vector_mask": null,
        "effects": {
          "enabled": true,
          "items": [],
          "psd_raw": null,
          "reference": null
        },
        "label": "None",
        "content": {
          "kind": "smart",
          "source": {
            "kind": "embedded",
            "file_name": "photo.png",
            "blob": "3a00208e56f5b5719f7986261bef5ad541c464be8ff1a2e2ca9b69e391fd6dbe"
          },
          "transform": {
            "m": [
              0.5,
              0.0,
              0.0,
              0.5,
              5.0,
              6.0
            ]
          },
          "smart_filters": [
            {
              "command": "filter.pixelate.mosaic",
              "params": {
                "amount": 0.5,
                "size": 8
              },
              "blend": "Screen",
              "opacity": 0.75,
              "visible": true
            },
            {
              "command": "filter.blur.gaussian",
              "params": null,
              "blend": "Normal",
              "opacity": 1.0,
              "visible": false
            }
          ],
          "cache": {
            "format": {
              "mode": "Rgb",
              "sample": "U8",
              "alpha": true
            },
            "default": "00000000",
            "tiles": [
              {
                "tx": -1,
                "ty": 2,
                "hash": "bc891d8462510b71b220815f83dddaf647f631686fbbf7567b71e19f7ce7a68b"
              }
            ]
          },
          "psd_raw": null,
          "filters_enabled": false,
          "filter_mask": {
            "surface": {
              "format": {
                "mode": "Grayscale",
                "sample": "U8",
                "alpha": false
              },
              "default": "ff",
              "tiles": []
            },
            "enabled": true,
            "linked": true,
            "density": 1.0,
            "feather": 0.0
          },
          "warp": null,
          "stack_mode": "Median",
          "perspective": [
            1.0,
            0.0,
            0.0,
            0.0,
            1.0,
            0.0,
            0.001,
            0.0,
            1.0
          ]
        },
        "psd_blocks": [],
        "psd_id": null,
        "fill_cache": null,
        "link_group": null,
        "video": null
      },
      {
        "id": 1013,
        "name": "Video",
        "visible": true,
        "locks": {
          "transparency": false,
          "pixels": false,
          "position": false,
          "artboard": false,
          "all": false
        },
        "blend": "Normal",
        "opacity": 1.0,
        "fill_opacity": 1.0,
        "clipped": false,
        "mask": null,
        "vector_mask": null,
        "effects": {
          "enabled": true,
          "items": [],
          "psd_raw": null,
          "reference": null
        },
        "label": "None",
        "content": {
          "kind": "raster",
          "surface": {
            "format": {
              "mode": "Rgb",
              "sample": "U8",
              "alpha": true
            },
            "default": "00000000",
            "tiles": []
          }
        },
        "psd_blocks": [],
        "psd_id": null,
        "fill_cache": null,
        "link_group": null,
        "video": {
          "frames": [
            {
              "format": {
                "mode": "Rgb",
                "sample": "U8",
                "alpha": true
              },
              "default": "00000000",
              "tiles": [
                {
                  "tx": 0,
                  "ty": 0,
                  "hash": "9c4fed842c8731786229c85e93a66e0d1ca142d3e1312c41a70b6e50f8478ba7"
                }
              ]
            },
            {
              "format": {
                "mode": "Rgb",
                "sample": "U8",
                "alpha": true
              },
              "default": "00000000",
              "tiles": []
            }
          ],
          "source": {
            "File": {
              "path": "clip.mov"
            }
          },
          "fps": 24.0,
          "show_altered": true
        }
      }
    ],
    "channels": [
      {
        "name": "Alpha 1",
        "surface": {
          "format": {
            "mode": "Grayscale",
            "sample": "U8",
            "alpha": false
          },
          "default": "00",
          "tiles": [
            {
              "tx": 0,
              "ty": 0,
              "hash": "38017a0ce98d2f0e8933beee8b2de470365ab73ee47185c6ee27b35d825ef3fd"
            }
          ]
        },
        "spot": null,
        "color": {
          "mode": "Rgb",
          "c": [
            1.0,
            0.0,
            0.0,
            0.0
          ],
          "alpha": 1.0
        },
        "opacity": 0.5,
        "indicates": "maskedAreas"
      },
      {
        "name": "Spot",
        "surface": {
          "format": {
            "mode": "Grayscale",
            "sample": "U8",
            "alpha": false
          },
          "default": "00",
          "tiles": []
        },
        "spot": [
          {
            "mode": "Cmyk",
            "c": [
              0.0,
              1.0,
              1.0,
              0.0
            ],
            "alpha": 1.0
          },
          0.8
        ],
        "color": {
          "mode": "Grayscale",
          "c": [
            0.2,
            0.0,
            0.0,
            0.0
          ],
          "alpha": 1.0
        },
        "opacity": 1.0,
        "indicates": "selectedAreas"
      }
    ],
    "guides": {
      "horizontal": [
        10.0,
        20.5
      ],
      "vertical": [
        100.0
      ]
    },
    "selection": {
      "format": {
        "mode": "Grayscale",
        "sample": "U8",
        "alpha": false
      },
      "default": "00",
      "tiles": [
        {
          "tx": 1,
          "ty": 1,
          "hash": "bb85938915c083c9d2d8c73fdfaec84947fe89615f12795932b0e747a992482a"
        }
      ]
    },
    "metadata": {
      "xmp": "<x:xmpmeta/>",
      "exif": "e1a2ff9052f3bc83877e7e1cd2f27cd4993bda4c44efa383cd08c59e38524b4f",
      "psd_resources": [
        [
          1036,
          "thumb",
          "dc4fae2904972dd66a9fa79586255fbed3431ad74e2fe7fefc9efcf4214f3eb6"
        ]
      ],
      "psd_global_blocks": [
        [
          "3842494d",
          "50617474",
          "82a1abfa567905e73c8d1876c886bb4e13c7459fd1054fbb419bb51f25d9742c"
        ]
      ]
    },
    "global_light": {
      "angle": 120.0,
      "altitude": 30.0
    },
    "paths": [
      {
        "name": "Path 1",
        "path": {
          "subpaths": [
            {
              "closed": true,
              "knots": [
                {
                  "anchor": {
                    "x": 1.0,
                    "y": 1.0
                  },
                  "in_ctrl": {
                    "x": 1.0,
                    "y": 1.0
                  },
                  "out_ctrl": {
                    "x": 1.5,
                    "y": 1.0
                  },
                  "smooth": false
                },
                {
                  "anchor": {
                    "x": 6.0,
                    "y": 1.0
                  },
                  "in_ctrl": {
                    "x": 6.0,
                    "y": 1.0
                  },
                  "out_ctrl": {
                    "x": 6.5,
                    "y": 1.0
                  },
                  "smooth": false
                },
                {
                  "anchor": {
                    "x": 6.0,
                    "y": 6.0
                  },
                  "in_ctrl": {
                    "x": 6.0,
                    "y": 6.0
                  },
                  "out_ctrl": {
                    "x": 6.5,
                    "y": 6.0
                  },
                  "smooth": false
                }
              ],
              "op": "Combine"
            }
          ],
          "fill_rule": "NonZero",
          "inverted": false
        },
        "psd_raw": "8f9c257eb10626610564e1ced2477a1e60bc12fdfee7d8e08b45fb39f88aa5ff"
      },
      {
        "name": "Path 2",
        "path": {
          "subpaths": [
            {
              "closed": true,
              "knots": [
                {
                  "anchor": {
                    "x": 2.0,
                    "y": 2.0
                  },
                  "in_ctrl": {
                    "x": 2.0,
                    "y": 2.0
                  },
                  "out_ctrl": {
                    "x": 2.5,
                    "y": 2.0
                  },
                  "smooth": false
                },
                {
                  "anchor": {
                    "x": 8.0,
                    "y": 2.0
                  },
                  "in_ctrl": {
                    "x": 8.0,
                    "y": 2.0
                  },
                  "out_ctrl": {
                    "x": 8.5,
                    "y": 2.0
                  },
                  "smooth": false
                },
                {
                  "anchor": {
                    "x": 8.0,
                    "y": 8.0
                  },
                  "in_ctrl": {
                    "x": 8.0,
                    "y": 8.0
                  },
                  "out_ctrl": {
                    "x": 8.5,
                    "y": 8.0
                  },
                  "smooth": false
                }
              ],
              "op": "Combine"
            }
          ],
          "fill_rule": "NonZero",
          "inverted": false
        },
        "psd_raw": null
      }
    ],
    "work_path": {
      "subpaths": [
        {
          "closed": true,
          "knots": [
            {
              "anchor": {
                "x": 3.0,
                "y": 3.0
              },
              "in_ctrl": {
                "x": 3.0,
                "y": 3.0
              },
              "out_ctrl": {
                "x": 3.5,
                "y": 3.0
              },
              "smooth": false
            },
            {
              "anchor": {
                "x": 10.0,
                "y": 3.0
              },
              "in_ctrl": {
                "x": 10.0,
                "y": 3.0
              },
              "out_ctrl": {
                "x": 10.5,
                "y": 3.0
              },
              "smooth": false
            },
            {
              "anchor": {
                "x": 10.0,
                "y": 10.0
              },
              "in_ctrl": {
                "x": 10.0,
                "y": 10.0
              },
              "out_ctrl": {
                "x": 10.5,
                "y": 10.0
              },
              "smooth": false
            }
          ],
          "op": "Combine"
        }
      ],
      "fill_rule": "NonZero",
      "inverted": false
    },
    "clipping_path": {
      "name": "Path 1",
      "flatness": 0.2
    },
    "quick_mask": {
      "name": "Quick Mask",
      "surface": {
        "format": {
          "mode": "Grayscale",
          "sample": "U8",
          "alpha": false
        },
        "default": "00",
        "tiles": []
      },
      "spot": null,
      "color": {
        "mode": "Rgb",
        "c": [
          1.0,
          0.0,
          0.0,
          0.0
        ],
        "alpha": 1.0
      },
      "opacity": 0.5,
      "indicates": "selectedAreas"
    },
    "patterns": [
      {
        "id": "pattern-1",
        "name": "Dots",
        "width": 16,
        "height": 16,
        "surface": {
          "format": {
            "mode": "Rgb",
            "sample": "U8",
            "alpha": true
          },
          "default": "00000000",
          "tiles": [
            {
              "tx": 0,
              "ty": 0,
              "hash": "b3cf3562f5c3671628dbbf17885a958e3dfb8d9db690da1ca42d44a06c319ebb"
            }
          ]
        }
      }
    ],
    "color_table": null,
    "duotone": null,
    "layer_comps": [
      {
        "id": 3,
        "name": "Comp A",
        "comment": "first",
        "apply_visibility": true,
        "apply_position": false,
        "apply_appearance": true,
        "states": [
          {
            "layer": 1001,
            "visible": true,
            "position": [
              0,
              0
            ],
            "appearance": {
              "blend": "Normal",
              "opacity": 1.0,
              "fill_opacity": 0.5,
              "effects": {
                "enabled": true,
                "items": [
                  {
                    "ColorOverlay": {
                      "common": {
                        "enabled": true,
                        "blend": "Multiply",
                        "opacity": 0.5
                      },
                      "color": {
                        "mode": "Rgb",
                        "c": [
                          1.0,
                          0.0,
                          0.0,
                          0.0
                        ],
                        "alpha": 1.0
                      }
                    }
                  }
                ],
                "psd_raw": "e92ac54c77bf3f0207c8b4132a8e2fb4ac536380f3b14f8a61ad81226c9bda75",
                "reference": [
                  3.0,
                  4.0
                ]
              }
            }
          },
          {
            "layer": 1003,
            "visible": false,
            "position": null,
            "appearance": null
          }
        ]
      }
    ],
    "last_applied_comp": 3,
    "last_document_state": {
      "id": 0,
      "name": "Last Document State",
      "comment": "",
      "apply_visibility": false,
      "apply_position": false,
      "apply_appearance": false,
      "states": [
        {
          "layer": 1011,
          "visible": true,
          "position": null,
          "appearance": null
        }
      ]
    },
    "variables": {
      "defs": [],
      "data_sets": [],
      "active": null
    },
    "timeline": {
      "fps": 30.0,
      "duration": 48,
      "current": 0,
      "work_start": 0,
      "work_end": 48
    },
    "measurement": {
      "scale": {
        "pixel_length": 1.0,
        "logical_length": 1.0,
        "units": "pixels"
      },
      "count_groups": [],
      "active_count_group": 0,
      "ruler": null
    },
    "notes": [
      {
        "author": "A",
        "color": {
          "mode": "Rgb",
          "c": [
            1.0,
            0.0,
            0.0,
            0.0
          ],
          "alpha": 1.0
        },
        "text": "check",
        "position": [
          0.0,
          0.0
        ],
        "popup": [
          0.0,
          0.0,
          0.0,
          0.0
        ],
        "open": false,
        "modified": ""
      }
    ],
    "text_styles": {
      "character": [
        {
          "id": 1,
          "name": "Emphasis",
          "attrs": {
            "italic": true
          }
        }
      ],
      "paragraph": [
        {
          "id": 2,
          "name": "Body",
          "para_attrs": {
            "align": "Center"
          },
          "char_attrs": {
            "size_pt": 11.0
          }
        }
      ],
      "basic": {
        "id": 0,
        "name": "Basic Paragraph",
        "para_attrs": {},
        "char_attrs": {}
      },
      "psd_raw": null
    },
    "slices": {
      "groupName": "Web",
      "list": [
        {
          "id": 1,
          "groupId": 0,
          "origin": "user",
          "layer": null,
          "name": "banner",
          "rect": {
            "x0": 0,
            "y0": 0,
            "x1": 100,
            "y1": 50
          },
          "kind": "image",
          "url": "",
          "target": "",
          "message": "",
          "alt": "",
          "cellTextIsHtml": false,
          "cellText": "",
          "horizontalAlign": 0,
          "verticalAlign": 0,
          "background": null,
          "outsets": [
            0,
            0,
            0,
            0
          ]
        }
      ]
    }
  },
  "thumbnail": null,
  "composite": null
})json";

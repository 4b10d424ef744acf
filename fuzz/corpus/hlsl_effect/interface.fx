// screens in pixels
texture tex0;
float4x4 g_mViewProjection : VIEWPROJECTION;
technique Screen { pass P0 { } }
